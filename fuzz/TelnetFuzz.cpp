// The Telnet reader of a serial device server's stream on any bytes, from either side: never
// reads or writes out of bounds, gives the same line bytes, replies and answers however the
// stream is cut, never more line bytes than came; and the line's bytes escaped come back exactly.

#include "TelnetComPort.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Read {
    std::vector<uint8_t> data, reply;
    size_t answers = 0;
};

Read Feed(TelnetReader::Side side, const uint8_t* bytes, size_t size, size_t cut)
{
    TelnetReader reader(side);
    reader.Opening();
    Read r;
    reader.Feed(bytes, cut, r.data, r.reply);
    reader.Feed(bytes + cut, size - cut, r.data, r.reply);
    for (const TelnetReader::Answer& a : reader.TakeAnswers()) {
        if (a.value.size() > TelnetReader::kMaxSubnegotiation) std::abort();
        ++r.answers;
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t cut = data[0] % size;
    for (const TelnetReader::Side side : {TelnetReader::Side::Client, TelnetReader::Side::Server}) {
        const Read whole = Feed(side, data + 1, size - 1, 0);
        const Read split = Feed(side, data + 1, size - 1, cut > 0 ? cut - 1 : 0);
        if (whole.data != split.data || whole.reply != split.reply || whole.answers != split.answers) std::abort();
        if (whole.data.size() > size - 1) std::abort();
    }
    const std::vector<uint8_t> escaped = TelnetEscape(data, size);
    const Read back = Feed(TelnetReader::Side::Client, escaped.data(), escaped.size(), cut % (escaped.size() + 1));
    if (back.data != std::vector<uint8_t>(data, data + size) || !back.reply.empty()) std::abort();
    return 0;
}

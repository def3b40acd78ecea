// The gateway's Modbus TCP server on any client stream: the requests its header framing finds
// are the same however the stream is cut, each one whole and within the protocol's bounds, and
// every answer is a well-formed reply to its own request (transaction, protocol 0, its length,
// its unit), whatever the module's state.

#include "MbapReader.h"
#include "ModbusServerAnswers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> Requests(const uint8_t* data, size_t size, size_t cut, bool& bad)
{
    MbapReader reader;
    std::vector<std::vector<uint8_t>> requests;
    bad = false;
    for (const auto& [from, length] : {std::pair{size_t{0}, cut}, std::pair{cut, size - cut}}) {
        reader.Feed(data + from, length);
        std::vector<uint8_t> adu;
        std::string why;
        for (;;) {
            const MbapReader::Status status = reader.Next(adu, why);
            if (status == MbapReader::Status::Need) break;
            if (status == MbapReader::Status::Bad) return bad = true, requests;
            requests.push_back(adu);
        }
        if (reader.Held() > kMostModbusTcpAdu) std::abort();
    }
    return requests;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t cut = data[0] % size;
    const uint8_t state = data[1];
    bool badWhole = false, badSplit = false;
    const auto whole = Requests(data + 2, size - 2, 0, badWhole);
    const auto split = Requests(data + 2, size - 2, cut > 1 ? cut - 2 : 0, badSplit);
    if (whole != split || badWhole != badSplit) std::abort();
    ServedModule m;
    m.known = state & 1, m.online = state & 2, m.inputsRead = state & 4;
    m.info.id = 1;
    m.info.model = state & 8 ? Model::V10 : Model::I20;
    m.info.mode = m.info.model == Model::I20 ? Mode::FourToTwenty : Mode::None;
    m.info.line = {9600, 'N'};
    for (const std::vector<uint8_t>& request : whole) {
        if (request.size() < kMbapHeaderLength + 1 || request.size() > kMostModbusTcpAdu) std::abort();
        const std::vector<uint8_t> reply = AnswerModbusTcp(request, state & 16 ? &m : nullptr, state & 32);
        if (reply.size() < 9 || reply.size() > kMostModbusTcpAdu) std::abort();
        if (reply[0] != request[0] || reply[1] != request[1] || reply[2] || reply[3] || reply[6] != request[6]) std::abort();
        if (static_cast<size_t>(reply[4] << 8 | reply[5]) != reply.size() - 6) std::abort();
        if ((reply[7] & 0x7F) != (request[7] & 0x7F)) std::abort();
    }
    return 0;
}

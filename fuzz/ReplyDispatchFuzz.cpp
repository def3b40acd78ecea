// Reception and dispatch over random byte streams with random selections (any int, also far
// outside the lists): the reply buffer never overflows, a dispatch needs a passing check, and
// what it selects is inside the lists.

#include "Crc16.h"
#include "ModuleRequest.h"
#include "ReplyDispatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Takes one int off the front of the input and advances both arguments. When fewer bytes remain,
// the rest of the value stays zero, so an input of any length gives a full set of selections.
int TakeInt(const uint8_t*& data, size_t& size)
{
    int value = 0;
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ModuleSelections s;
    s.moduleId = TakeInt(data, size);
    s.model = TakeInt(data, size);
    s.newId = TakeInt(data, size);
    s.modBaud = TakeInt(data, size);
    s.modParity = TakeInt(data, size);
    s.mode = TakeInt(data, size);
    // This byte is only looked at, not consumed, which is why the reply stream below starts at
    // index 1.
    const int kind = size ? data[0] % 8 : 0;

    // Starts three below ReadParameters so that kinds outside the enumeration are built too. Only
    // frames from SetId on must carry a check, and the CRC over all 8 bytes is then 0.
    for (int k = ReadParameters - 3; k <= SetMode; ++k) {
        const RequestFrame frame = BuildRequestFrame(static_cast<RequestKind>(k), s);
        if (k >= SetId && Crc16(frame.data(), 8) != 0) std::abort();
    }

    ReplyBuffer reply;
    ArmReplyBuffer(reply, static_cast<RequestKind>(kind));
    for (size_t i = 1; i < size; ++i) {
        StoreReplyByte(reply, data[i]);
        if (reply.count > kReplyCapacity) std::abort();
        // Evaluating after each byte tries every partial frame as well as the whole one.
        const ReplyOutcome out = EvaluateReply(reply, s);
        if (!out.dispatched) continue;
        if (!ReplyFrameChecks(reply) || out.status.empty()) std::abort();
        if (out.newIdIndex && (*out.newIdIndex < 0 || *out.newIdIndex > 253)) std::abort();
        if (out.modBaudIndex && (*out.modBaudIndex < 0 || *out.modBaudIndex > 7)) std::abort();
        if (out.modParityIndex && (*out.modParityIndex < 0 || *out.modParityIndex > 2)) std::abort();
        if (out.modeIndex && (*out.modeIndex < 0 || *out.modeIndex > 1)) std::abort();
        if (out.inputsRead)
            for (uint32_t raw : out.rawInputs)
                if (raw > 65535) std::abort();
        // The text is dropped; the call only has to survive the value.
        FormatInputValue(out.inputs[0]);
    }
    return 0;
}

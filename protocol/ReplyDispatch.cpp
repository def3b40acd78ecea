/*
 * Collects the bytes that answer one pending request and decides what they mean. Arming sets the
 * kind and empties the buffer, bytes are stored one at a time, and evaluation checks the frame
 * before it branches by kind: a write's echo is compared with the selections, a read fills
 * optional fields or the four inputs. Evaluation changes neither the buffer nor the selections.
 */
#include "ReplyDispatch.h"

#include "Crc16.h"
#include "ModuleCatalogue.h"

#include <charconv>

namespace {

// What a write's echo must name, as the low byte of its register, and the status text for either
// result.
struct WriteRule {
    uint8_t registerLow;
    const char* success;
    const char* failure;
};

const WriteRule* WriteRuleOf(uint8_t kind)
{
    static const WriteRule kSetId{0xA0, "[ID] write success!", "[ID] write failure!"};
    static const WriteRule kSetBaud{0xA1, "[Baud] write success!", "[Baud] write failure!"};
    static const WriteRule kSetParity{0xA2, "[Parity] write success!", "[Parity] write failure!"};
    static const WriteRule kSetMode{0xA3, "[Conversion mode]write success!",
                                    "[Conversion mode]write failure!"};
    switch (kind) {
    case SetId: return &kSetId;
    case SetBaud: return &kSetBaud;
    case SetParity: return &kSetParity;
    case SetMode: return &kSetMode;
    // Null tells EvaluateReply that the pending kind is a read.
    default: return nullptr;
    }
}

// Wide enough that "index + 1" is defined for every index.
int64_t ExpectedWriteValue(uint8_t kind, const ModuleSelections& s)
{
    switch (kind) {
    case SetId: return int64_t{s.newId} + 1;
    case SetBaud: return s.modBaud;
    case SetParity: return s.modParity;
    // Only write kinds get here, so the default is SetMode. An unselected baud, parity or mode
    // gives -1, which no reply byte equals, so the write is reported as a failure.
    default: return s.mode;
    }
}

} // namespace

void ArmReplyBuffer(ReplyBuffer& reply, RequestKind kind)
{
    reply.kind = kind;
    reply.count = 0;
}

bool StoreReplyByte(ReplyBuffer& reply, uint8_t byte)
{
    if (reply.count >= kReplyCapacity) return false;
    reply.bytes[reply.count] = byte;
    ++reply.count;
    return true;
}

bool ReplyFrameChecks(const ReplyBuffer& reply)
{
    if (reply.count < 5) return false;
    // The five-byte minimum above keeps this subtraction from going below zero.
    const uint16_t check = Crc16(reply.bytes.data(), static_cast<uint8_t>(reply.count - 2));
    return reply.bytes[reply.count - 2] == (check >> 8) &&
           reply.bytes[reply.count - 1] == (check & 0xFF);
}

ReplyOutcome EvaluateReply(const ReplyBuffer& reply, const ModuleSelections& s)
{
    ReplyOutcome out;
    if (!ReplyFrameChecks(reply)) return out;
    // A buffer that was never armed has kind 0 and stops here, with dispatched still false.
    if (reply.kind < SetId || reply.kind > SetMode) return out;
    out.dispatched = true;

    const auto& b = reply.bytes;
    const int64_t id = int64_t{s.moduleId} + 1; // 0 when nothing is selected

    if (const WriteRule* rule = WriteRuleOf(reply.kind)) {
        const bool ok = b[0] == id && b[1] == FUNC_WRITE_SINGLE && b[3] == rule->registerLow &&
                        b[5] == ExpectedWriteValue(reply.kind, s);
        out.status = ok ? rule->success : rule->failure;
        return out;
    }

    if (reply.kind == ReadParameters) {
        const ModelSpec& model = SpecOf(ModelAt(s.model));
        const bool ok = b[0] == id && b[1] == FUNC_READ_HOLDING && b[2] == 2 * model.parameterRegisters;
        if (!ok) {
            out.status = "[parameter] read failure!";
            return out;
        }
        // Each register takes two bytes from b[3] on, high byte first, so the low bytes sit at 4,
        // 6, 8 and 10. A value outside its range leaves that field empty while the others still
        // apply.
        if (b[4] >= 1 && b[4] <= 254) out.newIdIndex = IndexOfId(b[4]);
        if (b[6] <= 7) out.modBaudIndex = b[6];
        if (b[8] <= 2) out.modParityIndex = b[8];
        if (model.hasMode && b[10] <= 1) out.modeIndex = b[10];
        out.status = "[parameter] read success!";
        out.exchangeToControls = true;
        return out;
    }

    // ReadInputs: four registers whatever the model.
    const bool ok = b[0] == id && b[1] == FUNC_READ_HOLDING && b[2] == 8;
    if (!ok) {
        out.status = "[AI] read failure!";
        return out;
    }
    out.inputsRead = true;
    for (int k = 0; k < 4; ++k) {
        // Bytes 0x04 0xD2 make 4 * 256 + 210 = 1234, which scales to 1.234.
        out.rawInputs[k] = static_cast<uint32_t>(b[3 + 2 * k]) * 256u + b[4 + 2 * k];
        out.inputs[k] = ScaleRawInput(out.rawInputs[k]);
    }
    out.status = "[AI] read success!";
    out.exchangeToControls = true;
    return out;
}

float ScaleRawInput(uint32_t raw)
{
    // A 16-bit register value converts to float exactly, so only the division rounds.
    const float value = static_cast<float>(raw);
    return value / 1000.0f;
}

std::string FormatInputValue(float value)
{
    // "%.*g" with precision 6, independent of the process's locale (always a '.').
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the string has to end at result.ptr.
    return std::string(text, result.ptr);
}

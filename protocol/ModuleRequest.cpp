/*
 * Builds the 8-byte request frames and their display text. The request kind picks function,
 * register and last byte, the selections fill in the values, and FrameWithCheck adds the check
 * bytes to the finished six.
 */
#include "ModuleRequest.h"

#include "Crc16.h"
#include "ModuleCatalogue.h"
#include "HexText.h"

namespace {

// The low 8 bits of a selection index plus `add`, for any index (unsigned arithmetic wraps).
uint8_t Low8(int value, unsigned add = 0)
{
    // Going through unsigned keeps -1 defined: with add 1 it gives 0, without it 0xFF. Index 6
    // with add 1 gives ID 7.
    return static_cast<uint8_t>((static_cast<unsigned>(value) + add) & 0xFFu);
}

} // namespace

RequestFrame BuildRequestFrame(RequestKind kind, const ModuleSelections& s)
{
    uint8_t function = FUNC_WRITE_SINGLE;
    uint16_t reg = 0;
    uint8_t lastByte = 0;
    switch (kind) {
    case ReadParameters:
        function = FUNC_READ_HOLDING;
        reg = REG_ID;
        // The count has to fit the model, 4 registers for an I20 and 3 for a V10, because a V10
        // refuses a read of four.
        lastByte = static_cast<uint8_t>(SpecOf(ModelAt(s.model)).parameterRegisters);
        break;
    case SetId:
        reg = REG_ID;
        lastByte = Low8(s.newId, 1);
        break;
    case SetBaud:
        reg = REG_BAUD;
        lastByte = Low8(s.modBaud);
        break;
    case SetParity:
        reg = REG_PARITY;
        lastByte = Low8(s.modParity);
        break;
    case ReadInputs:
        function = FUNC_READ_HOLDING;
        reg = REG_INPUTS;
        lastByte = 4;
        break;
    case SetMode:
        reg = REG_MODE;
        lastByte = Low8(s.mode);
        break;
    default:
        return RequestFrame{};
    }

    // The value's high byte is fixed at 0. SetBaud with moduleId 0 and modBaud 4 gives 01 06 00 A1
    // 00 04 before the check bytes.
    const uint8_t body[6] = {Low8(s.moduleId, 1), function, static_cast<uint8_t>(reg >> 8),
                             static_cast<uint8_t>(reg & 0xFF), 0x00, lastByte};
    return FrameWithCheck(body);
}

RequestFrame FrameWithCheck(const uint8_t body[6])
{
    RequestFrame frame{};
    for (size_t i = 0; i < 6; ++i) frame[i] = body[i];
    const uint16_t check = Crc16(frame.data(), 6);
    frame[6] = static_cast<uint8_t>(check >> 8);
    frame[7] = static_cast<uint8_t>(check & 0xFF);
    return frame;
}

std::string RequestFrameText(const RequestFrame& frame)
{
    std::string text;
    text.reserve(frame.size() * 3);
    for (uint8_t b : frame) AppendHexText(text, b);
    return text;
}

/*
 * Turns one whole Modbus TCP request into its reply bytes, from what was last learnt of a module.
 * AnswerModbusTcp checks the function and the module first, then picks the one block that holds
 * the whole asked range, fills it with 16-bit registers and copies the asked part out. Replies and
 * exceptions alike start with ReplyHeader, so the transaction and unit identifiers come back as
 * they were sent. Nothing is kept between calls.
 */
#include "ModbusServerAnswers.h"

#include "InputUnits.h"
#include "MbapReader.h"
#include "ModuleCatalogue.h"
#include "ModuleRequest.h"
#include "ModuleSelections.h"

#include <cstring>

namespace {

constexpr uint8_t kIllegalFunction = 0x01, kIllegalDataAddress = 0x02, kGatewayPath = 0x0A, kGatewayTarget = 0x0B;

// The header of a reply to `request` whose PDU is `pduLength` bytes.
std::vector<uint8_t> ReplyHeader(const std::vector<uint8_t>& request, size_t pduLength)
{
    // The length field counts the unit identifier too: two registers make a PDU of 6 bytes
    // (function, byte count, 4 of data), so the field says 7 and the whole reply is 13 bytes.
    const size_t length = pduLength + 1; // with the unit identifier
    return {request[0], request[1], 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), request[6]};
}

} // namespace

std::vector<uint8_t> ModbusTcpException(const std::vector<uint8_t>& request, uint8_t code)
{
    std::vector<uint8_t> reply = ReplyHeader(request, 2);
    // The function with its top bit set marks an exception: 0x03 comes back as 0x83. A request of
    // a header alone has no function byte to read, so its reply carries 0x80.
    reply.push_back(static_cast<uint8_t>(request.size() > kMbapHeaderLength ? request[7] | 0x80 : 0x80));
    reply.push_back(code);
    return reply;
}

std::vector<uint8_t> AnswerModbusTcp(const std::vector<uint8_t>& request, const ServedModule* module, bool fresh)
{
    if (request.size() < kMbapHeaderLength + 1) return ModbusTcpException(request, kIllegalFunction);
    const uint8_t function = request[7];
    if (function != 0x03) return ModbusTcpException(request, kIllegalFunction);
    if (!module) return ModbusTcpException(request, kGatewayPath);
    const ServedModule& m = *module;
    if (!m.known || !m.inputsRead) return ModbusTcpException(request, kGatewayTarget);
    const bool current = m.online && fresh;
    if (request.size() != kMbapHeaderLength + 5) return ModbusTcpException(request, current ? kIllegalDataAddress : kGatewayTarget);
    const int address = request[8] << 8 | request[9];
    const int count = request[10] << 8 | request[11];
    // Ints keep address + count from wrapping at 16 bits: 0xFFFF and 2 make 65537, past the end of
    // every block. A count of 0 can pass here and is refused below.
    const auto within = [&](int start, size_t length) {
        return address >= start && address + count <= start + static_cast<int>(length);
    };
    // The blocks: the module's own (its inputs, its parameter registers), its inputs in
    // engineering units, and each input's status, which alone is served when the reading is
    // not current (its stale bit says so).
    std::vector<uint16_t> block;
    int start = 0;
    if (within(kRegStatus, 4)) {
        start = kRegStatus;
        for (size_t k = 0; k < 4; ++k) {
            const RangeMark mark = ToEngineering(m.info.model, m.info.mode, m.inputs[k]).mark;
            block.push_back(static_cast<uint16_t>(static_cast<int>(mark) | (current ? 0 : kStatusStale)));
        }
    } else if (!current) {
        return ModbusTcpException(request, kGatewayTarget);
    } else if (within(REG_INPUTS, 4)) {
        start = REG_INPUTS;
        block.assign(m.inputs.begin(), m.inputs.end());
    } else if (within(REG_ID, static_cast<size_t>(SpecOf(m.info.model).parameterRegisters))) {
        // The range was checked against parameterRegisters, and the block is indexed below without
        // a check, so that number must not exceed the entries put in here: 3, or 4 with a mode.
        start = REG_ID;
        block = {static_cast<uint16_t>(m.info.id), static_cast<uint16_t>(ModuleBaudIndex(m.info.line.baud)),
                 static_cast<uint16_t>(ModuleParityIndex(m.info.line.parity))};
        if (SpecOf(m.info.model).hasMode) block.push_back(static_cast<uint16_t>(ModeRegister(m.info.mode)));
    } else if (within(kRegEngineering, 8)) {
        start = kRegEngineering;
        for (size_t k = 0; k < 4; ++k) {
            const float value = static_cast<float>(ToEngineering(m.info.model, m.info.mode, m.inputs[k]).value);
            uint32_t bits = 0;
            // Copying the bytes gives the float's bit pattern, where a cast would convert the
            // number: 12.0 is 0x41400000, sent as 0x4140 and then 0x0000.
            std::memcpy(&bits, &value, sizeof bits);
            block.push_back(static_cast<uint16_t>(bits >> 16)); // the high word first
            block.push_back(static_cast<uint16_t>(bits));
        }
    }
    if (block.empty() || count < 1) return ModbusTcpException(request, kIllegalDataAddress);
    std::vector<uint8_t> reply = ReplyHeader(request, 2 + 2 * static_cast<size_t>(count));
    reply.push_back(0x03);
    reply.push_back(static_cast<uint8_t>(2 * count));
    for (int k = 0; k < count; ++k) {
        // Address 0x0102 with count 2 takes entries 2 and 3 of the engineering block, the float of
        // AI1.
        const uint16_t value = block[static_cast<size_t>(address - start + k)];
        reply.push_back(static_cast<uint8_t>(value >> 8));
        reply.push_back(static_cast<uint8_t>(value));
    }
    return reply;
}

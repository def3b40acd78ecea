#include "ModbusServerAnswers.h"

#include "MbapReader.h"
#include "ModuleCatalogue.h"
#include "ModuleRequest.h"
#include "ModuleSelections.h"

namespace {

constexpr uint8_t kIllegalFunction = 0x01, kIllegalDataAddress = 0x02, kGatewayPath = 0x0A, kGatewayTarget = 0x0B;

// The header of a reply to `request` whose PDU is `pduLength` bytes.
std::vector<uint8_t> ReplyHeader(const std::vector<uint8_t>& request, size_t pduLength)
{
    const size_t length = pduLength + 1; // with the unit identifier
    return {request[0], request[1], 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), request[6]};
}

} // namespace

std::vector<uint8_t> ModbusTcpException(const std::vector<uint8_t>& request, uint8_t code)
{
    std::vector<uint8_t> reply = ReplyHeader(request, 2);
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
    if (!m.online || !m.known || !m.inputsRead || !fresh) return ModbusTcpException(request, kGatewayTarget);
    if (request.size() != kMbapHeaderLength + 5) return ModbusTcpException(request, kIllegalDataAddress);
    const int address = request[8] << 8 | request[9];
    const int count = request[10] << 8 | request[11];
    // The module's own blocks: its inputs, and its parameter registers.
    std::vector<uint16_t> block;
    int start = 0;
    if (address >= REG_INPUTS && address + count <= REG_INPUTS + 4) {
        start = REG_INPUTS;
        block.assign(m.inputs.begin(), m.inputs.end());
    } else if (address >= REG_ID && address + count <= REG_ID + SpecOf(m.info.model).parameterRegisters) {
        start = REG_ID;
        block = {static_cast<uint16_t>(m.info.id), static_cast<uint16_t>(ModuleBaudIndex(m.info.line.baud)),
                 static_cast<uint16_t>(ModuleParityIndex(m.info.line.parity))};
        if (SpecOf(m.info.model).hasMode) block.push_back(static_cast<uint16_t>(ModeRegister(m.info.mode)));
    }
    if (block.empty() || count < 1) return ModbusTcpException(request, kIllegalDataAddress);
    std::vector<uint8_t> reply = ReplyHeader(request, 2 + 2 * static_cast<size_t>(count));
    reply.push_back(0x03);
    reply.push_back(static_cast<uint8_t>(2 * count));
    for (int k = 0; k < count; ++k) {
        const uint16_t value = block[static_cast<size_t>(address - start + k)];
        reply.push_back(static_cast<uint8_t>(value >> 8));
        reply.push_back(static_cast<uint8_t>(value));
    }
    return reply;
}

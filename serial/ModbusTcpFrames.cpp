/*
 * Turns RTU requests into Modbus TCP frames and a stream of reply bytes back into RTU frames,
 * keeping no state: the caller owns the buffers and passes the transaction that ties a reply to
 * its request.
 */
#include "ModbusTcpFrames.h"

#include "Crc16.h"

bool AduOfRtuRequest(const uint8_t* rtu, size_t length, uint16_t transaction, std::vector<uint8_t>& adu)
{
    // The check as the protocol's frames carry it: its high byte first (Crc16.h).
    if (length < 4 || Crc16OfBlock(rtu, length - 2) != (rtu[length - 2] << 8 | rtu[length - 1])) return false;
    // Function and data only, without address and check: an 8-byte request gives 5, so the length
    // field says 6 (the unit included) and the whole frame is 12 bytes.
    const size_t pdu = length - 3;
    adu = {static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction), 0, 0,
           static_cast<uint8_t>((pdu + 1) >> 8), static_cast<uint8_t>(pdu + 1), rtu[0]};
    adu.insert(adu.end(), rtu + 1, rtu + length - 2);
    return true;
}

void TakeRepliesAsRtu(std::vector<uint8_t>& adus, uint16_t transaction, std::vector<uint8_t>& rtu)
{
    while (adus.size() >= 7) {
        const size_t length = static_cast<size_t>(adus[4] << 8 | adus[5]);
        if (adus[2] != 0 || adus[3] != 0 || length < 2 || length > 254) {
            adus.clear();
            return;
        }
        // An incomplete reply stays in `adus` for the next call, when more of it may have come.
        if (adus.size() < 6 + length) return;
        if ((adus[0] << 8 | adus[1]) == transaction) {
            // `rtu` may already hold earlier frames, so the check is computed from here on, over
            // the appended one alone.
            const size_t at = rtu.size();
            rtu.insert(rtu.end(), adus.begin() + 6, adus.begin() + 6 + static_cast<std::ptrdiff_t>(length));
            const uint16_t check = Crc16OfBlock(rtu.data() + at, length);
            rtu.push_back(static_cast<uint8_t>(check >> 8));
            rtu.push_back(static_cast<uint8_t>(check));
        }
        adus.erase(adus.begin(), adus.begin() + static_cast<std::ptrdiff_t>(6 + length));
    }
}

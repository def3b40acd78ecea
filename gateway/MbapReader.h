#pragma once
// A Modbus TCP client's stream taken apart by each request's MBAP header: transaction
// identifier, protocol identifier (0: Modbus), length (the unit identifier and the PDU: 2..254
// bytes), unit identifier, PDU. TCP keeps no boundaries, so bytes may come in any pieces; a
// request is whole when its header's length has come. Anything else than Modbus (another
// protocol identifier, a length out of range) is a stream nothing more can be read from: the
// connection is to be closed. Pure code: no sockets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kMbapHeaderLength = 7;    // up to and with the unit identifier
constexpr size_t kMostModbusTcpAdu = 260;  // header (7) and the longest PDU (253)

class MbapReader {
public:
    enum class Status { Need, Request, Bad };

    void Feed(const uint8_t* data, size_t length) { m_held.insert(m_held.end(), data, data + length); }
    // The next whole request (its header and PDU) into `adu`; Need while it is not whole; Bad
    // (with `why`) for a stream that is not Modbus TCP.
    Status Next(std::vector<uint8_t>& adu, std::string& why);
    // Bytes held of a request not yet whole.
    size_t Held() const { return m_held.size() - m_used; }

private:
    std::vector<uint8_t> m_held;
    size_t m_used = 0; // bytes of m_held already taken
};

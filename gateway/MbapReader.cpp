#include "MbapReader.h"

MbapReader::Status MbapReader::Next(std::vector<uint8_t>& adu, std::string& why)
{
    const size_t held = m_held.size() - m_used;
    const uint8_t* at = m_held.data() + m_used;
    if (held >= 6) {
        // The header is judged as soon as its length field is in: a stream that is not Modbus
        // TCP is not waited on for more.
        const int protocol = at[2] << 8 | at[3];
        const size_t length = static_cast<size_t>(at[4] << 8 | at[5]);
        if (protocol != 0) {
            why = "protocol identifier " + std::to_string(protocol) + ", not Modbus";
            return Status::Bad;
        }
        if (length < 2 || length > 254) {
            why = "MBAP length " + std::to_string(length) + " (2..254)";
            return Status::Bad;
        }
        if (held >= 6 + length) {
            adu.assign(at, at + 6 + length);
            m_used += 6 + length;
            if (m_used == m_held.size()) {
                m_held.clear();
                m_used = 0;
            }
            return Status::Request;
        }
    }
    // What is taken goes; what is held stays bounded by one request.
    if (m_used > 0) {
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_used));
        m_used = 0;
    }
    return Status::Need;
}

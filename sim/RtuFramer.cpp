/*
 * Each new byte is tested as the end of an eight-byte window, so a request is found wherever it
 * starts among the held bytes.
 */
#include "RtuFramer.h"

#include "Crc16.h"

namespace {
constexpr size_t kMaxHeld = 256; // the longest RTU frame
}

std::optional<std::vector<uint8_t>> RtuFramer::Push(uint8_t byte)
{
    if (m_held.size() >= kMaxHeld) m_held.erase(m_held.begin());
    m_held.push_back(byte);
    if (m_held.size() < 8) return std::nullopt;
    const uint8_t* tail = m_held.data() + m_held.size() - 8;
    const bool readOrWrite = tail[1] == 0x03 || tail[1] == 0x06;
    // A CRC taken over a frame together with its own check bytes comes out as 0.
    if (!readOrWrite || Crc16(tail, 8) != 0) return std::nullopt;
    std::vector<uint8_t> frame(tail, tail + 8);
    m_held.clear();
    return frame;
}

std::optional<std::vector<uint8_t>> RtuFramer::Silence()
{
    if (m_held.empty()) return std::nullopt;
    std::vector<uint8_t> frame;
    frame.swap(m_held);
    return frame;
}

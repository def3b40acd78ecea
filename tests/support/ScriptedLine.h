#pragma once
// The far end of a pseudo-terminal played by a script: each 8-byte request the program under
// test sends is handed to the script with its number (from 1), and the script says what goes
// back and when (frames its own or none, each after a delay). For faults no simulated module
// makes: a reply held past its time-out, two modules answering one request, an ID register that
// names another address. A thread of its own, as the line's far end would be.

#include "Crc16.h"
#include "support/PtyPair.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class ScriptedLine {
public:
    struct Send {
        std::chrono::microseconds after; // from the request's end, or from the send before
        std::vector<uint8_t> bytes;
    };
    using Script = std::function<std::vector<Send>(int number, const std::vector<uint8_t>& request)>;

    explicit ScriptedLine(Script script) : m_script(std::move(script))
    {
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedLine()
    {
        m_stop = true;
        m_thread.join();
    }
    const std::string& Path() const { return m_pty.SlavePath(); }
    int Requests() const { return m_requests; }

    // A reply frame with its check bytes: address, function 03, the registers.
    static std::vector<uint8_t> Registers(uint8_t address, const std::vector<uint16_t>& registers)
    {
        std::vector<uint8_t> frame = {address, 0x03, static_cast<uint8_t>(2 * registers.size())};
        for (const uint16_t r : registers) frame.insert(frame.end(), {static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)});
        const uint16_t crc = Crc16(frame.data(), static_cast<uint8_t>(frame.size()));
        frame.insert(frame.end(), {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
        return frame;
    }
    // What a KVT-6150-I20 answers: its parameters (ID register `idRegister`, 9600 baud, no parity,
    // 0~20mA) or its inputs (`inputs`) as the request asks.
    static std::vector<uint8_t> I20Reply(const std::vector<uint8_t>& request, uint8_t idRegister,
                                         const std::vector<uint16_t>& inputs)
    {
        const bool parameters = request[2] == 0x00 && request[3] == 0xA0;
        return Registers(request[0], parameters ? std::vector<uint16_t>{idRegister, 3, 0, 0} : inputs);
    }

private:
    void Serve()
    {
        std::vector<uint8_t> held;
        while (!m_stop) {
            pollfd p{m_pty.Master(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            uint8_t buffer[256];
            const ssize_t n = ::read(m_pty.Master(), buffer, sizeof buffer);
            if (n <= 0) continue;
            held.insert(held.end(), buffer, buffer + n);
            while (held.size() >= 8) {
                const std::vector<uint8_t> request(held.begin(), held.begin() + 8);
                held.erase(held.begin(), held.begin() + 8);
                for (const Send& send : m_script(++m_requests, request)) {
                    std::this_thread::sleep_for(send.after);
                    if (!send.bytes.empty()) m_pty.Write(send.bytes);
                }
            }
        }
    }

    PtyPair m_pty;
    Script m_script;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

#pragma once
// Simulated modules on the far end of a test line: the simulator's own modules and framing,
// answering every request as the line's speed lets them (a module hears only requests sent at
// its own baud rate, where the far end can tell the speed). A thread of its own, as a real
// module on the line would be.

#include "ModuleBus.h"
#include "RtuFramer.h"
#include "support/TestLines.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class ModulePeer {
public:
    ModulePeer(TestLines& lines, int line, std::vector<SimulatedModule> modules) : m_lines(lines), m_line(line)
    {
        for (SimulatedModule& module : modules) m_bus.Add(std::move(module));
        m_thread = std::thread([this] { Serve(); });
    }
    ~ModulePeer()
    {
        m_stop = true;
        m_thread.join();
    }
    // Requests answered so far.
    int Answered() const { return m_answered; }

private:
    void Serve()
    {
        const auto start = std::chrono::steady_clock::now();
        RtuFramer framer;
        while (!m_stop) {
            const TestLines::Bytes bytes = m_lines.Read(m_line, 1, 5);
            std::optional<std::vector<uint8_t>> frame;
            if (bytes.empty()) {
                frame = framer.Silence();
                // A closed port's far end reports its hang-up at once: no busy loop meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            else
                frame = framer.Push(bytes[0]);
            if (!frame) continue;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto answer = m_bus.Handle(*frame, seconds, m_lines.LineBaud(m_line));
            if (!answer) continue;
            m_lines.Write(m_line, answer->reply);
            ++m_answered;
        }
    }

    TestLines& m_lines;
    int m_line;
    ModuleBus m_bus;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

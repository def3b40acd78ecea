#include "RequestAnswerer.h"

#include "FrameGap.h"
#include "LinePacing.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

RequestAnswerer::RequestAnswerer(const Options& o, ModuleBus& bus, SimWire& wire, std::function<bool()> stopped)
    : m_o(o), m_bus(bus), m_wire(wire), m_stopped(std::move(stopped))
{
}

void RequestAnswerer::Handle(const std::vector<uint8_t>& frame)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    if (m_o.verbose) std::printf("rx %s\n", HexOf(frame).c_str());
    if (m_o.strictGap) {
        const auto silence = m_requestStart - m_replyEnded;
        // Each module keeps the silence of its own setting: a character of another parity is
        // of another length.
        const char parity = m_bus.AddresseeParity(frame, m_wire.Speed()).value_or(m_bus.Module(0).ParityLetter());
        const auto gap = std::chrono::nanoseconds(FrameGapNs(m_wire.Speed(), parity));
        if (silence < gap) {
            if (m_o.verbose)
                std::printf("-- ignored: it began %.3f ms after the reply before, within the line's silence\n",
                            std::chrono::duration<double, std::milli>(silence).count());
            std::fflush(stdout);
            return;
        }
    }
    auto answer = m_bus.Handle(frame, seconds, m_wire.Speed());
    const long number = answer ? ++m_answered : m_answered; // of the requests this line answers
    const bool dropped = answer && m_o.dropEvery && number % m_o.dropEvery == 0;
    if (!answer || m_o.silent || dropped) {
        if (m_o.verbose && !answer) std::printf("-- ignored\n");
        std::fflush(stdout);
        return;
    }
    if (m_o.delayMs && (!m_o.delayEvery || number % m_o.delayEvery == 0)) {
        // A stop ends the wait: the simulator goes at once, whatever reply it was holding.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_o.delayMs);
        while (!m_stopped() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
        if (m_stopped()) return;
    }
    if (m_o.pace) {
        const auto ends = m_requestStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(WireSeconds(
                                                   frame.size(), answer->baudBefore, answer->parityBefore)));
        std::this_thread::sleep_until(ends);
    }
    std::vector<uint8_t>& reply = answer->reply;
    std::vector<uint8_t> out;
    for (int i = 0; i < m_o.garbage; ++i) out.push_back(static_cast<uint8_t>(m_random()));
    if (m_o.corruptCheck && (!m_o.corruptEvery || number % m_o.corruptEvery == 0) && !reply.empty()) reply.back() ^= 0x5A;
    if (m_o.truncateTo >= 0 && static_cast<size_t>(m_o.truncateTo) < reply.size()) reply.resize(m_o.truncateTo);
    out.insert(out.end(), reply.begin(), reply.end());
    // The reply is on the wire for its wire time from now (paced, its bytes leave on that
    // schedule; a simulator held up by a busy machine only sends them later).
    m_replyEnded = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(WireSeconds(out.size(), answer->baudBefore, answer->parityBefore)));
    m_wire.Send(out, m_o.pace, answer->baudBefore, answer->parityBefore);
    if (m_o.verbose) std::printf("tx %s\n", HexOf(out).c_str());
    std::fflush(stdout);
    // A new baud rate or parity switches the line after the echo.
    const SimulatedModule& module = m_bus.Module(answer->module);
    if (module.BaudRate() != answer->baudBefore || module.ParityLetter() != answer->parityBefore)
        m_wire.Switch(module.BaudRate(), module.ParityLetter());
}

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02X ", x);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

#include "ModuleLink.h"

#include "ExitStatus.h"

#include "LineTransport.h"

#include "Crc16.h"
#include "FrameGap.h"
#include "ReplyMatch.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

bool DeviceGone(int error)
{
    // A serial server's connection that drops is a device that went away.
    return error == EIO || error == ENXIO || error == ENODEV || error == ECONNRESET || error == EPIPE;
}

Result Gone(int error)
{
    Result r;
    r.kind = Result::Gone;
    r.detail = std::strerror(error);
    return r;
}

Result Failed(int error)
{
    Result r;
    r.kind = Result::Failed;
    r.detail = std::strerror(error);
    return r;
}

} // namespace

int ExitCodeOf(const Result& result)
{
    switch (result.kind) {
    case Result::Ok: return EXIT_DONE;
    case Result::Exception: return EXIT_EXCEPTION_REPLY;
    case Result::Gone: return EXIT_PORT_FAILED;
    default: return EXIT_NO_ANSWER;
    }
}

ModuleLink::~ModuleLink()
{
    Close();
}

void ModuleLink::Close()
{
    if (m_transport) m_transport->Close();
}

bool ModuleLink::Open(const std::string& device, LineSetting line, bool rs485, std::string& error)
{
    // The frame gap is a fraction of a millisecond at high speeds: wake-ups as precise as the
    // kernel gives (the default slack is 50 us, a sixth of the gap at 115200 baud).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    m_device = device;
    m_transport.reset();
    if (!MakeTransport(device, rs485, m_transport, error)) return false;
    if (!Switch(line, error)) return false;
    m_quietFirst = true;
    m_openedAt = Clock::now();
    m_unansweredAt.fill(Clock::time_point{});
    return true;
}

bool ModuleLink::Switch(LineSetting line, std::string& error)
{
    if (!m_transport) {
        error = m_device + ": not open";
        return false;
    }
    m_line = line;
    // A late reply sent at the old setting reaches the new one as noise.
    m_unansweredAt.fill(Clock::time_point{});
    return m_transport->Open(line, error);
}

bool ModuleLink::CanChangeLine() const
{
    return m_transport && m_transport->CanChangeLine();
}

void ModuleLink::SetTimeoutMs(int ms)
{
    m_timeoutMs = ms < 1 ? 1 : ms;
}

bool ModuleLink::KeepFrameGap()
{
    const auto gap = std::chrono::nanoseconds(std::max(FrameGapNs(m_line.baud, m_line.parity), m_extraGapNs));
    const auto from = std::max(m_lastByteAt, m_lastSentEnd) + gap;
    const auto until = std::max(from, m_openedAt + m_openSettle);
    for (;;) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p{m_stopFd, POLLIN, 0};
        if (::ppoll(&p, m_stopFd >= 0 ? 1 : 0, &wait, nullptr) > 0) return false;
    }
}

Result ModuleLink::AwaitBytes(Clock::time_point deadline, uint8_t* buffer, size_t size, size_t& got)
{
    const int fd = m_transport->Fd();
    got = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Result{};
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // Bytes the transport holds already are read at once.
        const bool pending = m_transport->Pending();
        const int n = ::poll(p, m_stopFd >= 0 ? 2 : 1, pending ? 0 : static_cast<int>(left) + 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(errno);
        }
        if (m_stopFd >= 0 && (p[1].revents & POLLIN)) {
            Result r;
            r.kind = Result::Interrupted;
            return r;
        }
        if (n == 0 && !pending) continue;
        if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[0].revents & POLLIN) && !pending) return Gone(EIO);
        const ssize_t read = m_transport->Read(buffer, size);
        if (read < 0) return DeviceGone(errno) ? Gone(errno) : Failed(errno);
        if (read == 0) continue;
        m_lastByteAt = Clock::now();
        got = static_cast<size_t>(read);
        return Result{};
    }
}

Result ModuleLink::WaitForQuiet(Clock::time_point from)
{
    const auto quiet = std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        // Silence is measured from the last byte heard, too.
        const auto until = std::max(from, m_lastStrayAt) + quiet;
        if (Clock::now() >= until) return Result{};
        uint8_t buffer[256];
        size_t got = 0;
        const Result r = AwaitBytes(until, buffer, sizeof buffer, got);
        if (!r.ok()) return r;
        m_discards.staleBytes += static_cast<long>(got);
        m_lastStrayAt = m_lastByteAt;
    }
}

Result ModuleLink::Exchange(const uint8_t* request, std::vector<uint8_t>& reply)
{
    // A reply to an earlier request (of this run or of a program before it) that may still be
    // on its way is let pass before a request it could be taken for.
    const uint8_t id = request[0];
    const bool afterTimeout = m_unansweredAt[id] != Clock::time_point{};
    if (m_quietFirst || afterTimeout) {
        const Result quiet = WaitForQuiet(m_quietFirst ? m_openedAt : m_unansweredAt[id]);
        if (!quiet.ok()) return quiet;
        m_quietFirst = false;
        m_unansweredAt[id] = Clock::time_point{};
    }
    if (!KeepFrameGap()) {
        Result r;
        r.kind = Result::Interrupted;
        return r;
    }
    // A clean line: whatever waits now answers nothing this request asks.
    const long queued = m_transport->Discard();
    if (queued < 0) return Gone(errno);
    if (queued > 0) {
        m_discards.staleBytes += queued;
        m_lastStrayAt = Clock::now();
    }
    if (!m_transport->Send(request)) {
        const int error = errno;
        return DeviceGone(error) ? Gone(error) : Failed(error);
    }
    // The request's 8 bytes leave the adapter over their wire time from now.
    m_lastSentEnd = Clock::now() + std::chrono::nanoseconds(static_cast<int64_t>(
                                       8.0 * (m_line.parity == 'N' ? 10 : 11) * 1e9 / m_line.baud));
    const Result r = Receive(request, reply, afterTimeout);
    if (r.kind == Result::Timeout || r.kind == Result::CheckBytes) m_unansweredAt[id] = Clock::now();
    return r;
}

Result ModuleLink::Receive(const uint8_t* request, std::vector<uint8_t>& reply, bool afterTimeout)
{
    const int roundTripMs = m_addRoundTrip ? m_transport->RoundTripMs() : 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs + roundTripMs);
    const auto silence = std::chrono::nanoseconds(std::max(FrameGapNs(m_line.baud, m_line.parity), m_extraGapNs));
    std::vector<uint8_t> held;
    bool damaged = false; // bytes came that made no good frame
    bool answered = false;
    Result answer;
    const auto take = [&](const uint8_t* frame, size_t length, ReplyVerdict verdict) {
        reply.assign(frame, frame + length);
        answer = Result{};
        if (verdict != ReplyVerdict::Answer) {
            // A gateway that says no module is there is no module's answer.
            answer.kind = IsGatewayNoModule(frame[2]) ? Result::Timeout : Result::Exception;
            answer.exception = frame[2];
        }
        answered = true;
    };
    for (;;) {
        // Take every whole frame with good check bytes out of what is held, from its oldest
        // byte on: the answer is kept; anything else is counted and thrown away.
        for (ScannedFrame f; (f = FindReplyFrame(held.data(), held.size())).Found();) {
            const size_t start = f.start, length = f.length;
            const uint8_t* frame = held.data() + start;
            const ReplyVerdict verdict = JudgeReply(request, frame, length);
            if (start > 0) {
                damaged = true;
                ++m_discards.strayFrames; // the bytes before it made no frame
                m_lastStrayAt = m_lastByteAt;
            }
            if (verdict != ReplyVerdict::Other && !answered) {
                take(frame, length, verdict);
            } else if (verdict != ReplyVerdict::Other && afterTimeout) {
                // The first was the late reply to the request that timed out before this one;
                // this one, after it, answers this request.
                ++m_discards.strayFrames;
                m_lastStrayAt = m_lastByteAt;
                take(frame, length, verdict);
                afterTimeout = false;
            } else if (verdict != ReplyVerdict::Other) {
                // A second whole answer to one request: two modules share the address.
                ++m_discards.strayFrames;
                m_lastStrayAt = m_lastByteAt;
                Result r;
                r.kind = Result::Failed;
                r.detail = "two modules answer at ID " + std::to_string(request[0]);
                return r;
            } else {
                ++m_discards.strayFrames;
                m_lastStrayAt = m_lastByteAt;
            }
            held.erase(held.begin(), held.begin() + static_cast<long>(start + length));
        }

        // Once answered, the line's silence after the last byte heard: another answer within it
        // is a second module's (or, after a time-out, this request's own after a late one).
        const auto until = answered ? std::min(m_lastByteAt + silence, deadline + silence) : deadline;
        if (Clock::now() >= until) break;
        uint8_t buffer[256];
        size_t got = 0;
        const Result r = AwaitBytes(until, buffer, sizeof buffer, got);
        if (!r.ok()) return r;
        if (got == 0) {
            if (answered || Clock::now() >= deadline) break;
            continue;
        }
        held.insert(held.end(), buffer, buffer + got);
        if (held.size() > kMostHeldReplyBytes) {
            held.erase(held.begin(), held.end() - static_cast<long>(kMostHeldReplyBytes));
            damaged = true;
        }
    }
    if (answered) {
        if (!held.empty()) { // bytes behind the answer answer nothing
            ++m_discards.strayFrames;
            m_lastStrayAt = m_lastByteAt;
        }
        return answer;
    }
    if (!held.empty() || damaged) {
        ++m_discards.strayFrames;
        m_lastStrayAt = m_lastByteAt;
        Result r;
        r.kind = Result::CheckBytes;
        // The start of this request's reply and no more by the time-out: cut short, not damaged.
        const bool exception = held.size() >= 2 && held[1] == (request[1] | 0x80);
        const size_t expected = exception          ? 5
                                : request[1] == 3 ? 5 + (held.size() >= 3 ? held[2] : 2 * size_t{request[5]})
                                                  : 8;
        if (!damaged && held.size() >= 2 && held[0] == request[0] && (held[1] == request[1] || exception) &&
            held.size() < expected)
            r.detail = "incomplete reply (" + std::to_string(held.size()) + " of " + std::to_string(expected) +
                       " bytes by the time-out)";
        return r;
    }
    Result r;
    r.kind = Result::Timeout;
    return r;
}

Result ModuleLink::Read(uint8_t id, uint16_t reg, int count, uint16_t* values)
{
    const uint8_t request[6] = {id, 0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), 0,
                                static_cast<uint8_t>(count)};
    Result r;
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        std::vector<uint8_t> reply;
        r = Exchange(request, reply);
        if (r.ok()) {
            for (int k = 0; k < count; ++k) values[k] = static_cast<uint16_t>(reply[3 + 2 * k] << 8 | reply[4 + 2 * k]);
            return r;
        }
        if (r.kind != Result::Timeout && r.kind != Result::CheckBytes) break;
        if (r.kind == Result::Timeout && !m_retryTimeouts) break;
    }
    return r;
}

Result ModuleLink::Write(uint8_t id, uint16_t reg, uint16_t value)
{
    const uint8_t request[6] = {id, 0x06, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    Result r;
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        std::vector<uint8_t> reply;
        r = Exchange(request, reply);
        if (r.ok() && std::memcmp(reply.data(), request, sizeof request) != 0) r.kind = Result::Mismatch;
        if (r.kind != Result::Timeout && r.kind != Result::CheckBytes) break;
    }
    return r;
}

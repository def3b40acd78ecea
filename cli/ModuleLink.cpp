#include "ModuleLink.h"

#include "ExitStatus.h"

#include "LineTransport.h"

#include "ModuleRequest.h"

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
    m_engine.Opened(line, Clock::now(), m_openSettle);
    return true;
}

bool ModuleLink::Switch(LineSetting line, std::string& error)
{
    if (!m_transport) {
        error = m_device + ": not open";
        return false;
    }
    m_engine.Switched(line);
    return m_transport->Open(line, error);
}

bool ModuleLink::CanChangeLine() const
{
    return m_transport && m_transport->CanChangeLine();
}

void ModuleLink::SetTimeoutMs(int ms)
{
    m_engine.SetTimeouts(ms, ms);
}

Result ModuleLink::AwaitBytes(Clock::time_point deadline, uint8_t* buffer, size_t size, size_t& got)
{
    const int fd = m_transport->Fd();
    got = 0;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return Result{};
        // Bytes the transport holds already are read at once; the line's silence is a fraction
        // of a millisecond at high speeds, so the wait keeps its nanoseconds.
        const bool pending = m_transport->Pending();
        const auto ns = pending ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        const int n = ::ppoll(p, m_stopFd >= 0 ? 2 : 1, &wait, nullptr);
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
        got = static_cast<size_t>(read);
        return Result{};
    }
}

Result ModuleLink::Exchange(const uint8_t* request, std::vector<uint8_t>& reply)
{
    m_engine.Begin(request, m_addRoundTrip ? m_transport->RoundTripMs() : 0);
    for (;;) {
        const ExchangeEngine::Step step = m_engine.Next(Clock::now());
        if (step.kind == ExchangeEngine::Step::Done) break;
        if (step.kind == ExchangeEngine::Step::Send) {
            // A clean line: whatever waits now answers nothing this request asks.
            const long queued = m_transport->Discard();
            if (queued < 0) {
                m_engine.Abandon(Gone(errno));
                break;
            }
            m_engine.Dropped(queued, Clock::now());
            if (!m_transport->Send(request)) {
                const int error = errno;
                m_engine.Abandon(DeviceGone(error) ? Gone(error) : Failed(error));
                break;
            }
            m_engine.Sent(Clock::now());
            continue;
        }
        uint8_t buffer[256];
        size_t got = 0;
        const Result r = AwaitBytes(step.until, buffer, sizeof buffer, got);
        if (!r.ok()) {
            m_engine.Abandon(r);
            break;
        }
        m_engine.Heard(buffer, got, Clock::now());
    }
    reply = m_engine.Reply();
    return m_engine.Outcome();
}

Result ModuleLink::Ask(const uint8_t request[6], std::vector<uint8_t>& reply)
{
    Result r;
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        r = Exchange(request, reply);
        if (r.kind != Result::Timeout && r.kind != Result::CheckBytes) break;
        // On a line polled for several modules a read's time-out is final.
        if (r.kind == Result::Timeout && !m_retryTimeouts && request[1] == FUNC_READ_HOLDING) break;
    }
    return r;
}

Result ModuleLink::Read(uint8_t id, uint16_t reg, int count, uint16_t* values)
{
    const uint8_t request[6] = {id, FUNC_READ_HOLDING, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                                0, static_cast<uint8_t>(count)};
    std::vector<uint8_t> reply;
    const Result r = Ask(request, reply);
    if (r.ok())
        for (int k = 0; k < count; ++k) values[k] = static_cast<uint16_t>(reply[3 + 2 * k] << 8 | reply[4 + 2 * k]);
    return r;
}

Result ModuleLink::Write(uint8_t id, uint16_t reg, uint16_t value)
{
    const uint8_t request[6] = {id, FUNC_WRITE_SINGLE, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    std::vector<uint8_t> reply;
    return Ask(request, reply);
}

/*
 * Runs Modbus requests to a module over a line transport and reports each outcome as a Result.
 * Open picks the transport from the device text and must succeed before Read or Write. These build
 * a six-byte request and pass it to Ask, which repeats Exchange when a retry may help. Exchange is
 * the loop between the protocol engine, which decides what to do next and when, and the transport,
 * which moves the bytes.
 */
#include "ModuleLink.h"

#include "ModbusTcpTransport.h"

#include "ExitStatus.h"

#include "LineTransport.h"

#include "ModuleRequest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Separates a lost device from other I/O errors, which decides between Gone and Failed and so the
// exit code.
bool DeviceGone(int error)
{
    // A serial server's connection that drops is a device that went away.
    return error == EIO || error == ENXIO || error == ENODEV || error == ECONNRESET || error == EPIPE;
}

// Nothing here signals this event, so a link without a stop event can use the same wait as one
// that has it.
const WaitableEvent& NoStop()
{
    static const WaitableEvent none;
    return none;
}

Result Gone(int error)
{
    Result r;
    r.kind = Result::Gone;
    r.detail = ErrnoText(error);
    return r;
}

Result Failed(int error)
{
    Result r;
    r.kind = Result::Failed;
    r.detail = ErrnoText(error);
    return r;
}

} // namespace

int ExitCodeOf(const Result& result)
{
    switch (result.kind) {
    case Result::Ok: return EXIT_DONE;
    case Result::Exception: return EXIT_EXCEPTION_REPLY;
    case Result::Gone: return EXIT_PORT_FAILED;
    // Time-outs, bad check bytes, interruptions and I/O failures other than a lost device all end
    // here.
    default: return EXIT_NO_ANSWER;
    }
}

ModuleLink::~ModuleLink()
{
    Close();
}

void ModuleLink::Close()
{
    // The transport object is kept, so Switch can open it again.
    if (m_transport) m_transport->Close();
}

bool ModuleLink::Open(const std::string& device, LineSetting line, bool rs485, std::string& error)
{
    m_device = device;
    // The old transport is destroyed before a new one is made, which releases its port or
    // connection first.
    m_transport.reset();
    if (IsSecureModbusTcpGateway(device)) {
        if (rs485) {
            error = device + ": --rs485 is the gateway's setting, not ours";
            return false;
        }
        if (!MakeSecureGatewayTransport(device, {m_tlsCert, m_tlsKey, m_tlsCa}, m_transport, error)) return false;
    } else if (!MakeTransport(device, rs485, m_transport, error)) {
        return false;
    }
    if (!Switch(line, error)) return false;
    // The engine hears of the opening only after the transport has really opened, with the settle
    // time counted from now.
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
    return m_transport->Open(line.baud, line.parity, error);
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
    switch (m_transport->Receive(deadline, m_stop ? *m_stop : NoStop(), buffer, size, got)) {
    case LineTransport::Got::Bytes: return Result{};
    // A deadline is no error at this level: it gives an ok result with zero bytes, and the engine
    // judges what the silence means.
    case LineTransport::Got::Deadline: got = 0; return Result{};
    case LineTransport::Got::Stopped: {
        Result r;
        r.kind = Result::Interrupted;
        return r;
    }
    case LineTransport::Got::Gone: return Gone(m_transport->Error());
    case LineTransport::Got::Failed: break;
    }
    // A general failure can still carry an errno that means the device is gone, so it is sorted
    // once more.
    const int error = m_transport->Error();
    return DeviceGone(error) ? Gone(error) : Failed(error);
}

Result ModuleLink::Exchange(const uint8_t* request, std::vector<uint8_t>& reply)
{
    // The transport's own delay is handed over with the request, so that a slow gateway path can
    // be allowed for.
    m_engine.Begin(request, m_addRoundTrip ? m_transport->RoundTripMs() : 0);
    for (;;) {
        const ExchangeEngine::Step step = m_engine.Next(Clock::now());
        if (step.kind == ExchangeEngine::Step::Done) break;
        if (step.kind == ExchangeEngine::Step::Send) {
            // A clean line: whatever waits now answers nothing this request asks.
            const long queued = m_transport->Flush();
            if (queued < 0) {
                m_engine.Abandon(Gone(m_transport->Error()));
                break;
            }
            // The clock is read afresh for each report to the engine, because flushing and sending
            // take time themselves.
            m_engine.Dropped(queued, Clock::now());
            if (!m_transport->Send(m_engine.Frame().data(), m_engine.Frame().size())) {
                const int error = m_transport->Error();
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
        // Also reached with got = 0 after a deadline, so the engine learns that time has passed
        // and can choose its next step.
        m_engine.Heard(buffer, got, Clock::now());
    }
    reply = m_engine.Reply();
    return m_engine.Outcome();
}

Result ModuleLink::Ask(const uint8_t request[6], std::vector<uint8_t>& reply)
{
    Result r;
    // m_retries counts the repeats after the first try: 2 allows up to three exchanges.
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        r = Exchange(request, reply);
        // Only silence or a damaged reply is worth repeating; success, an exception reply, a lost
        // device or a stop is final.
        if (r.kind != Result::Timeout && r.kind != Result::CheckBytes) break;
        // On a line polled for several modules a read's time-out is final.
        if (r.kind == Result::Timeout && !m_retryTimeouts && request[1] == FUNC_READ_HOLDING) break;
    }
    return r;
}

Result ModuleLink::Read(uint8_t id, uint16_t reg, int count, uint16_t* values)
{
    // Register and count go high byte first: register 0x0102 is sent as 01 02. The count's high
    // byte is fixed at 0, so count must fit in one byte.
    const uint8_t request[6] = {id, FUNC_READ_HOLDING, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                                0, static_cast<uint8_t>(count)};
    std::vector<uint8_t> reply;
    const Result r = Ask(request, reply);
    // Data starts after the address, function and byte count, so value k = 1 comes from reply[5]
    // and reply[6]; 12 34 hex gives 0x1234. On failure values is left untouched.
    if (r.ok())
        for (int k = 0; k < count; ++k) values[k] = static_cast<uint16_t>(reply[3 + 2 * k] << 8 | reply[4 + 2 * k]);
    return r;
}

Result ModuleLink::Write(uint8_t id, uint16_t reg, uint16_t value)
{
    const uint8_t request[6] = {id, FUNC_WRITE_SINGLE, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    std::vector<uint8_t> reply;
    // The reply's bytes are not handed on; the caller gets only the outcome. Unlike a read, a
    // timed-out write is repeated whatever m_retryTimeouts says.
    return Ask(request, reply);
}

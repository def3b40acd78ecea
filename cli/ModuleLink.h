#pragma once
// One serial line to modules, reached through serial's LineTransport: the system's port (a
// terminal, COM<n>) or a serial device server's (tcp://, rfc2217://).
//
// Contract: Open takes the device exclusively, as the dialog does (flock + TIOCEXCL), and
// refuses one that another program holds, the console and anything that is not a terminal;
// every failure is returned as a Result or false with a message, never thrown.
//
// The line's rules (silences, which bytes answer which request, late replies, a second module
// at one ID) are the exchange engine's; the link drives it over its transport and adds the
// retries: reads and writes are asked again after a time-out or a damaged reply as often as
// asked (--retries); on a line polled for several modules a read's time-out is not asked
// again, so that a silent module costs one time-out a round. After Open the first request
// waits as long as asked (--open-settle), for adapters that need time after the port opens.

#include "ExchangeEngine.h"
#include "LineExchange.h"
#include "LineTransport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The exit status for a failed result: 1 no (valid) answer, 3 exception reply, 4 the device
// went away.
int ExitCodeOf(const Result& result);

class ModuleLink {
public:
    using Clock = std::chrono::steady_clock;

    ModuleLink() = default;
    ~ModuleLink();
    ModuleLink(const ModuleLink&) = delete;
    ModuleLink& operator=(const ModuleLink&) = delete;

    // A modbus+tls:// gateway's files: our certificate and key ("" none; a key "" beside a
    // certificate: the credential tls-key), the CA that signs the gateway's. Before Open.
    void SetTls(std::string cert, std::string key, std::string ca)
    {
        m_tlsCert = std::move(cert), m_tlsKey = std::move(key), m_tlsCa = std::move(ca);
    }
    // False with `error` ("busy (held by another program)", ...) when the port cannot be had.
    bool Open(const std::string& device, LineSetting line, bool rs485, std::string& error);
    // The line at another setting (the module switched after a write).
    bool Switch(LineSetting line, std::string& error);
    const LineSetting& Line() const { return m_engine.Line(); }
    // False through a raw TCP server: its serial side keeps the setting set in the server.
    bool CanChangeLine() const;
    const std::string& Device() const { return m_device; }

    void SetTimeoutMs(int ms);
    // Whether each wait adds the round trip to a serial server (a time-out fitted to the baud
    // rate does; one given by the user is kept as given).
    void SetAddRoundTrip(bool add) { m_addRoundTrip = add; }
    // A longer silence between frames than the line's own (0: the line's own).
    void SetFrameGapMs(double ms) { m_engine.SetExtraGapNs(static_cast<int64_t>(ms * 1e6)); }
    // How long after Open the first request waits at least.
    void SetOpenSettleMs(int ms) { m_openSettle = std::chrono::milliseconds(ms < 0 ? 0 : ms); }
    void SetRetries(int retries) { m_retries = retries < 0 ? 0 : retries; }
    // False: a time-out is final (damaged replies are still asked again).
    void SetRetryTimeouts(bool retry) { m_retryTimeouts = retry; }
    // An event set when the user asks to stop: waits end at once with Result::Interrupted.
    // Null: none.
    void SetStop(const WaitableEvent* stop) { m_stop = stop; }

    Result Read(uint8_t id, uint16_t reg, int count, uint16_t* values);
    Result Write(uint8_t id, uint16_t reg, uint16_t value);
    // One request's six bytes and its reply frame (check bytes included), asked again as the
    // retries say.
    Result Ask(const uint8_t request[6], std::vector<uint8_t>& reply);

    // What was thrown away so far: bytes found waiting before a request, and frames (or runs
    // of bytes that made no frame) that came while waiting but answered nothing we asked.
    using Discards = ExchangeEngine::Discards;
    const Discards& Discarded() const { return m_engine.Discarded(); }

private:
    void Close();
    // One request (six bytes, check bytes added on the way) and its answer (check bytes
    // included) or the reason there is none.
    Result Exchange(const uint8_t* request, std::vector<uint8_t>& reply);
    // Waits until bytes come (Ok, `got` > 0: they are in `buffer`), the deadline passes (Ok,
    // `got` 0), a stop is asked for (Interrupted) or the device fails (Gone, Failed).
    Result AwaitBytes(Clock::time_point deadline, uint8_t* buffer, size_t size, size_t& got);

    std::unique_ptr<LineTransport> m_transport;
    std::string m_device;
    ExchangeEngine m_engine;
    bool m_addRoundTrip = true;
    int m_retries = 0;
    bool m_retryTimeouts = true;
    const WaitableEvent* m_stop = nullptr;
    std::chrono::milliseconds m_openSettle{0};
    std::string m_tlsCert, m_tlsKey, m_tlsCa;
};

#pragma once
// One serial line to modules, reached through a LineTransport: on a local terminal libmodbus
// opens and sets up the line (speed, parity, the kernel's RS-485 mode) and sends each request;
// behind a serial device server (tcp://, rfc2217://) our own connection does. velmor reads the
// reply itself either way, so that it can tell which bytes answer which request and stop a wait
// at once when asked to.
//
// Contract: Open takes the device exclusively, as the dialog does (flock + TIOCEXCL), and
// refuses one that another program holds, the console and anything that is not a terminal;
// every failure is returned as a Result or false with a message, never thrown.
//
// Every request starts on a clean line: what is waiting in the input queue (a reply that came
// after its request timed out, the tail of a damaged frame) is discarded and counted. A reply
// is taken only when it answers this request: the request's ID, its function, and its length
// (the byte count of the registers asked for; for a write, the echo of the same register).
// Frames that answer something else, and bytes that make no frame, are discarded and counted,
// and the wait goes on until the time-out. A write counts only when the module echoes it
// exactly. Reads and writes are asked again after a time-out or a damaged reply as often as
// asked (--retries); on a line polled for several modules a time-out is not asked again, so
// that a silent module costs one time-out a round.
//
// Between frames the line stays quiet for the serial-line guide's silence (3.5 character times
// up to 19200 baud, 1.75 ms above), or longer when asked (--frame-gap): no request begins
// sooner after the line was last busy (a byte heard, or our own request's end on the wire), so
// that every module on it sees the frame before end first. After Open the first request waits
// as long as asked (--open-settle), for adapters that need time after the port opens.
//
// A reply carries no request number, so a late one must never meet a request it could pass
// for. The first request after Open waits until the line has been silent for the time-out (a
// reply to an earlier program's request may still be on its way), and so does the next
// request to a module after one of its requests timed out or drew damaged bytes. What comes
// meanwhile is discarded and counted as stale. Other modules' requests do not wait: a reply
// names its module, and one from another is never taken; and their answers do not make the
// silent module's next request wait again, so a silent module costs one time-out a round.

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

    // False with `error` ("busy (held by another program)", ...) when the port cannot be had.
    bool Open(const std::string& device, LineSetting line, bool rs485, std::string& error);
    // The line at another setting (the module switched after a write).
    bool Switch(LineSetting line, std::string& error);
    const LineSetting& Line() const { return m_line; }
    // False through a raw TCP server: its serial side keeps the setting set in the server.
    bool CanChangeLine() const;
    const std::string& Device() const { return m_device; }

    void SetTimeoutMs(int ms);
    // Whether each wait adds the round trip to a serial server (a time-out fitted to the baud
    // rate does; one given by the user is kept as given).
    void SetAddRoundTrip(bool add) { m_addRoundTrip = add; }
    // A longer silence between frames than the line's own (0: the line's own).
    void SetFrameGapMs(double ms) { m_extraGapNs = static_cast<int64_t>(ms * 1e6); }
    // How long after Open the first request waits at least.
    void SetOpenSettleMs(int ms) { m_openSettle = std::chrono::milliseconds(ms < 0 ? 0 : ms); }
    void SetRetries(int retries) { m_retries = retries < 0 ? 0 : retries; }
    // False: a time-out is final (damaged replies are still asked again).
    void SetRetryTimeouts(bool retry) { m_retryTimeouts = retry; }
    // A descriptor that becomes readable when the user asks to stop: waits end at once with
    // Result::Interrupted. -1: none.
    void SetStopFd(int fd) { m_stopFd = fd; }

    Result Read(uint8_t id, uint16_t reg, int count, uint16_t* values);
    Result Write(uint8_t id, uint16_t reg, uint16_t value);

    // What was thrown away so far: bytes found waiting before a request, and frames (or runs
    // of bytes that made no frame) that came while waiting but answered nothing we asked.
    struct Discards {
        long staleBytes = 0;
        long strayFrames = 0;
    };
    const Discards& Discarded() const { return m_discards; }

private:
    void Close();
    // One request (six bytes, check bytes added on the way) and its answer (check bytes
    // included) or the reason there is none.
    Result Exchange(const uint8_t* request, std::vector<uint8_t>& reply);
    // The reply to `request`, taken once the line has kept its silence after it: a second whole
    // answer within that silence is a second module at the address (a failed read), unless the
    // request before to this module timed out (`afterTimeout`), when the first was its late reply.
    Result Receive(const uint8_t* request, std::vector<uint8_t>& reply, bool afterTimeout);
    // Waits out the frame gap after the last byte received; false when a stop was asked for.
    bool KeepFrameGap();
    // Waits until bytes come (Ok, `got` > 0: they are in `buffer`), the deadline passes (Ok,
    // `got` 0), a stop is asked for (Interrupted) or the device fails (Gone, Failed).
    Result AwaitBytes(Clock::time_point deadline, uint8_t* buffer, size_t size, size_t& got);
    // Listens, discarding what comes, until the line has been silent for the time-out since
    // `from` and since every byte that answered none of our requests (a reply taken as the
    // answer to another module's request is no late reply: it does not restart the wait).
    // Ok, Interrupted or Gone.
    Result WaitForQuiet(Clock::time_point from);

    std::unique_ptr<LineTransport> m_transport;
    std::string m_device;
    LineSetting m_line;
    int m_timeoutMs = 500;
    bool m_addRoundTrip = true;
    int m_retries = 0;
    bool m_retryTimeouts = true;
    int m_stopFd = -1;
    // When the last byte came in, and when our last request ended on the wire; the next
    // request waits for the frame gap after both.
    std::chrono::steady_clock::time_point m_lastByteAt{};
    Clock::time_point m_lastSentEnd{};
    // When the last byte came that answered none of our requests (stale, stray, damaged).
    Clock::time_point m_lastStrayAt{};
    int64_t m_extraGapNs = 0;
    std::chrono::milliseconds m_openSettle{0};
    // The line must be quiet before the first request (set by Open) ...
    bool m_quietFirst = false;
    Clock::time_point m_openedAt{};
    // ... and before a request to a module whose last request timed out (by ID; zero: none).
    std::array<Clock::time_point, 256> m_unansweredAt{};
    Discards m_discards;
};

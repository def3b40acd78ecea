#pragma once
// One serial line to modules, through libmodbus's RTU transport (request/response timing,
// time-outs, check bytes, exception replies, RS-485 direction control).
//
// Contract: Open takes the device exclusively, as the dialog does (flock + TIOCEXCL), and
// refuses one that another program holds; every failure is returned as a Result or false with
// a message, never thrown. Reads and writes retry time-outs and damaged replies as often as
// asked; a write counts only when the module echoes it exactly.
//
// The modules take IDs up to 254; the Modbus standard reserves 248..255 and libmodbus refuses
// to address them. For those IDs the same transactions run over libmodbus's descriptor with
// the protocol's own frames and check (the only part not left to libmodbus).

#include <cstdint>
#include <string>
#include <vector>

struct LineSetting {
    uint32_t baud = 9600;
    char parity = 'N'; // N, O or E
};

struct Result {
    enum Kind { Ok, Timeout, CheckBytes, Exception, Mismatch, Failed } kind = Ok;
    int exception = 0;  // the exception code of an exception reply
    std::string detail; // for Failed
    bool ok() const { return kind == Ok; }
};

// "time-out", "check bytes wrong", "exception 02 (illegal data address)", ...
std::string Describe(const Result& result);
// The exit status for a failed result: 1 no (valid) answer, 3 exception reply.
int ExitCodeOf(const Result& result);

class ModuleLink {
public:
    ModuleLink() = default;
    ~ModuleLink();
    ModuleLink(const ModuleLink&) = delete;
    ModuleLink& operator=(const ModuleLink&) = delete;

    // False with `error` ("busy (held by another program)", ...) when the port cannot be had.
    bool Open(const std::string& device, LineSetting line, bool rs485, std::string& error);
    // The line at another setting (the module switched after a write).
    bool Switch(LineSetting line, std::string& error);
    const LineSetting& Line() const { return m_line; }

    void SetTimeoutMs(int ms);
    void SetRetries(int retries) { m_retries = retries < 0 ? 0 : retries; }

    Result Read(uint8_t id, uint16_t reg, int count, uint16_t* values);
    Result Write(uint8_t id, uint16_t reg, uint16_t value);

private:
    void Close();
    // One request of `request` (check bytes added) and its reply of `replyLength` bytes (or a
    // 5-byte exception reply), over the descriptor, for the IDs libmodbus cannot address.
    Result RawExchange(std::vector<uint8_t> request, size_t replyLength, std::vector<uint8_t>& reply);

    struct _modbus* m_ctx = nullptr; // libmodbus's context (modbus_t)
    std::string m_device;
    LineSetting m_line;
    bool m_rs485 = false;
    int m_timeoutMs = 500;
    int m_retries = 0;
};

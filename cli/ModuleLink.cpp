#include "ModuleLink.h"

#include "OpenFailure.h"
#include "TtyDevice.h"

#include "Crc16.h"

#include <modbus/modbus.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace {

const char* ExceptionName(int code)
{
    switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server failure";
    default: return "exception";
    }
}

Result FromErrno(int error)
{
    Result r;
    if (error == ETIMEDOUT) {
        r.kind = Result::Timeout;
    } else if (error == EMBBADCRC) {
        r.kind = Result::CheckBytes;
    } else if (error > MODBUS_ENOBASE && error <= EMBXGTAR) {
        r.kind = Result::Exception;
        r.exception = error - MODBUS_ENOBASE;
    } else {
        r.kind = Result::Failed;
        r.detail = modbus_strerror(error);
    }
    return r;
}

// The highest ID libmodbus addresses in RTU (the standard's last unit address).
constexpr uint8_t kHighestStandardId = 247;

} // namespace

std::string Describe(const Result& result)
{
    switch (result.kind) {
    case Result::Ok: return "ok";
    case Result::Timeout: return "no answer (time-out)";
    case Result::CheckBytes: return "reply with wrong check bytes";
    case Result::Mismatch: return "the echo differs from the request";
    case Result::Exception: {
        char text[64];
        std::snprintf(text, sizeof text, "exception %02d (%s)", result.exception, ExceptionName(result.exception));
        return text;
    }
    case Result::Failed: return result.detail;
    }
    return "?";
}

int ExitCodeOf(const Result& result)
{
    return result.kind == Result::Exception ? 3 : result.kind == Result::Ok ? 0 : 1;
}

ModuleLink::~ModuleLink()
{
    Close();
}

void ModuleLink::Close()
{
    if (!m_ctx) return;
    modbus_close(m_ctx);
    modbus_free(m_ctx);
    m_ctx = nullptr;
}

bool ModuleLink::Open(const std::string& device, LineSetting line, bool rs485, std::string& error)
{
    m_device = device;
    m_rs485 = rs485;
    // The device layer says plainly why a port cannot be had (absent, busy, no permission,
    // another program's lock file); libmodbus then takes it.
    TtyDevice probe;
    if (!probe.Open(device)) {
        error = device + ": " + DescribeOpenFailure(errno);
        return false;
    }
    probe.Close();
    return Switch(line, error);
}

bool ModuleLink::Switch(LineSetting line, std::string& error)
{
    Close();
    m_line = line;
    m_ctx = modbus_new_rtu(m_device.c_str(), static_cast<int>(line.baud), line.parity, 8, 1);
    if (!m_ctx) {
        error = m_device + ": " + std::strerror(errno);
        return false;
    }
    if (modbus_connect(m_ctx) != 0) {
        error = m_device + ": " + DescribeOpenFailure(errno);
        Close();
        return false;
    }
    const int fd = modbus_get_socket(m_ctx);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = m_device + ": " + DescribeOpenFailure(EBUSY);
        Close();
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    if (m_rs485 && modbus_rtu_set_serial_mode(m_ctx, MODBUS_RTU_RS485) != 0) {
        error = m_device + ": no RS-485 mode (" + modbus_strerror(errno) + ")";
        Close();
        return false;
    }
    SetTimeoutMs(m_timeoutMs);
    return true;
}

void ModuleLink::SetTimeoutMs(int ms)
{
    m_timeoutMs = ms < 1 ? 1 : ms;
    if (m_ctx)
        modbus_set_response_timeout(m_ctx, static_cast<uint32_t>(m_timeoutMs / 1000),
                                    static_cast<uint32_t>(m_timeoutMs % 1000) * 1000);
}

Result ModuleLink::RawExchange(std::vector<uint8_t> request, size_t replyLength, std::vector<uint8_t>& reply)
{
    const int fd = modbus_get_socket(m_ctx);
    const uint16_t check = Crc16OfBlock(request.data(), request.size());
    request.push_back(static_cast<uint8_t>(check >> 8));
    request.push_back(static_cast<uint8_t>(check & 0xFF));
    ::tcflush(fd, TCIFLUSH);
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return FromErrno(errno);
    reply.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (reply.size() < replyLength) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        uint8_t buffer[256];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, replyLength - reply.size()));
        if (n <= 0) break;
        reply.insert(reply.end(), buffer, buffer + n);
        if (reply.size() >= 2 && (reply[1] & 0x80)) replyLength = 5; // an exception reply
    }
    Result r;
    if (reply.size() < replyLength) {
        r.kind = Result::Timeout;
    } else if (Crc16OfBlock(reply.data(), reply.size()) != 0) {
        r.kind = Result::CheckBytes;
    } else if (reply[0] != request[0]) {
        r.kind = Result::Mismatch;
    } else if (reply[1] & 0x80) {
        r.kind = Result::Exception;
        r.exception = reply[2];
    }
    return r;
}

Result ModuleLink::Read(uint8_t id, uint16_t reg, int count, uint16_t* values)
{
    Result r;
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        if (id > kHighestStandardId) {
            std::vector<uint8_t> reply;
            r = RawExchange({id, 0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), 0,
                             static_cast<uint8_t>(count)},
                            5 + 2 * static_cast<size_t>(count), reply);
            if (r.ok() && (reply[1] != 0x03 || reply[2] != 2 * count)) r.kind = Result::Mismatch;
            if (r.ok()) {
                for (int k = 0; k < count; ++k) values[k] = static_cast<uint16_t>(reply[3 + 2 * k] << 8 | reply[4 + 2 * k]);
                return r;
            }
        } else {
            modbus_set_slave(m_ctx, id);
            if (modbus_read_registers(m_ctx, reg, count, values) == count) return Result{};
            r = FromErrno(errno);
        }
        if (r.kind != Result::Timeout && r.kind != Result::CheckBytes) break;
    }
    return r;
}

Result ModuleLink::Write(uint8_t id, uint16_t reg, uint16_t value)
{
    const uint8_t request[6] = {id, 0x06, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    Result r;
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        if (id > kHighestStandardId) {
            std::vector<uint8_t> reply;
            r = RawExchange(std::vector<uint8_t>(request, request + sizeof request), 8, reply);
            if (r.ok() && std::memcmp(reply.data(), request, sizeof request) != 0) r.kind = Result::Mismatch;
            if (r.kind == Result::Timeout || r.kind == Result::CheckBytes) continue;
            return r;
        }
        modbus_set_slave(m_ctx, id);
        uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
        if (modbus_send_raw_request(m_ctx, request, sizeof request) < 0) return FromErrno(errno);
        const int n = modbus_receive_confirmation(m_ctx, reply);
        if (n < 0) {
            r = FromErrno(errno);
            if (r.kind == Result::Timeout || r.kind == Result::CheckBytes) continue;
            return r;
        }
        if (n >= 3 && (reply[1] & 0x80)) {
            r.kind = Result::Exception;
            r.exception = reply[2];
            return r;
        }
        if (n >= 6 && std::memcmp(reply, request, sizeof request) == 0) return Result{};
        r.kind = Result::Mismatch;
        return r;
    }
    return r;
}

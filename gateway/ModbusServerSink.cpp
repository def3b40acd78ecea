#include "ModbusServerSink.h"

#include "HostPort.h"

#include "ModuleRequest.h"
#include "ModuleSelections.h"

#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr int kRequestWithinMs = 200; // a request's bytes after its first
constexpr int kReplyWithinMs = 1000;  // a reply's room in the client's window

} // namespace

ModbusServerSink::ModbusServerSink(std::set<int> ids) : m_ids(std::move(ids)) {}

ModbusServerSink::~ModbusServerSink()
{
    Stop();
}

bool ModbusServerSink::Start(const std::string& hostPort, std::string& error)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, host, port)) {
        error = hostPort + ": not HOST:PORT";
        return false;
    }
    m_ctx = modbus_new_tcp_pi(host.c_str(), port.c_str());
    if (!m_ctx) {
        error = hostPort + ": " + modbus_strerror(errno);
        return false;
    }
    m_listen = modbus_tcp_pi_listen(m_ctx, kMostClients);
    if (m_listen < 0) {
        error = hostPort + ": " + modbus_strerror(errno);
        modbus_free(m_ctx);
        m_ctx = nullptr;
        return false;
    }
    ::fcntl(m_listen, F_SETFD, FD_CLOEXEC);
    modbus_set_indication_timeout(m_ctx, 0, kRequestWithinMs * 1000);
    modbus_set_byte_timeout(m_ctx, 0, kRequestWithinMs * 1000);
    if (::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ModbusServerSink::Stop()
{
    if (m_thread.joinable()) {
        const char quit = 'q';
        (void)::write(m_stop[1], &quit, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listen, &m_stop[0], &m_stop[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (m_ctx) modbus_free(m_ctx);
    m_ctx = nullptr;
}

int ModbusServerSink::Finish(bool, int code)
{
    Stop();
    return code;
}

void ModbusServerSink::ModuleRead(const ModuleInfo& info, const LineSetting&)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Shared& m = m_modules[info.id];
    m.known = true;
    m.info = info;
}

void ModbusServerSink::Availability(int id, bool online)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_modules[id].online = online;
}

void ModbusServerSink::Sample(const ModuleInfo& info, const InputSample& sample, long, const Result& r)
{
    if (!r.ok()) return; // the last reading stands; availability says whether it is current
    std::lock_guard<std::mutex> lock(m_lock);
    Shared& m = m_modules[info.id];
    m.inputs = sample.raw;
    m.inputsRead = true;
    m.online = true;
}

void ModbusServerSink::Run()
{
    std::vector<int> clients;
    const int headerLength = modbus_get_header_length(m_ctx);
    auto drop = [&](size_t i) {
        ::close(clients[i]);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
        std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const int c : clients) fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        // The clients this poll looked at; one accepted now is looked at from the next pass on.
        const size_t polled = fds.size() - 2;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0 && static_cast<int>(clients.size()) >= kMostClients) {
                ::close(c); // the limit: a client more waits for one to go
            } else if (c >= 0) {
                // A client that stops reading its replies fails its send, not this thread.
                const timeval within{kReplyWithinMs / 1000, (kReplyWithinMs % 1000) * 1000};
                ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &within, sizeof within);
                clients.push_back(c);
            }
        }
        // Each client that has something gets one request answered a pass: none waits for another.
        for (size_t i = polled; i-- > 0;) {
            if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            modbus_set_socket(m_ctx, clients[i]);
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            const int length = modbus_receive(m_ctx, query);
            if (length <= 0) {
                drop(i);
                continue;
            }
            const int unit = query[headerLength - 1];
            const int function = query[headerLength];
            int sent = 0;
            if (function != 0x03) {
                sent = modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            } else if (!m_ids.count(unit)) {
                sent = modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_GATEWAY_PATH);
            } else {
                const int address = query[headerLength + 1] << 8 | query[headerLength + 2];
                const int count = query[headerLength + 3] << 8 | query[headerLength + 4];
                Shared m;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    const auto found = m_modules.find(unit);
                    if (found != m_modules.end()) m = found->second;
                }
                // The module's own blocks: its inputs, and its parameter registers.
                const int parameters = SpecOf(m.info.model).parameterRegisters;
                std::vector<uint16_t> block;
                int start = 0;
                if (m.inputsRead && address >= REG_INPUTS && address + count <= REG_INPUTS + 4) {
                    start = REG_INPUTS;
                    block.assign(m.inputs.begin(), m.inputs.end());
                } else if (m.known && address >= REG_ID && address + count <= REG_ID + parameters) {
                    start = REG_ID;
                    block = {static_cast<uint16_t>(m.info.id), static_cast<uint16_t>(ModuleBaudIndex(m.info.line.baud)),
                             static_cast<uint16_t>(ModuleParityIndex(m.info.line.parity))};
                    if (SpecOf(m.info.model).hasMode) block.push_back(static_cast<uint16_t>(ModeRegister(m.info.mode)));
                }
                if (!m.online || !m.known || !m.inputsRead) {
                    sent = modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_GATEWAY_TARGET);
                } else if (block.empty() || count < 1) {
                    sent = modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
                } else {
                    modbus_mapping_t* map =
                        modbus_mapping_new_start_address(0, 0, 0, 0, static_cast<unsigned>(start),
                                                         static_cast<unsigned>(block.size()), 0, 0);
                    if (!map) {
                        sent = modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
                    } else {
                        std::copy(block.begin(), block.end(), map->tab_registers);
                        sent = modbus_reply(m_ctx, query, length, map);
                        modbus_mapping_free(map);
                    }
                }
            }
            if (sent < 0) drop(i);
        }
    }
    for (const int c : clients) ::close(c);
}

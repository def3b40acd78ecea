/*
 * Passes Modbus TCP clients' requests on to the serial line, one at a time. The listener hands
 * each request to Take, which refuses it at once or queues it in m_pending; ServeOne later takes
 * the oldest, asks the module over the link and sends the answer back through the listener. m_lock
 * guards the queue between the two sides.
 */
#include "LineAccess.h"

#include "Journal.h"
#include "MbapReader.h"
#include "ModbusServerAnswers.h"
#include "ModuleLink.h"
#include "ModuleRequest.h"

#include <cstdio>

namespace {

constexpr uint8_t kIllegalFunction = 0x01, kIllegalDataValue = 0x03, kServerBusy = 0x06, kGatewayPath = 0x0A,
                  kGatewayTarget = 0x0B;

struct Asked {
    int unit, function, reg, value;
};

Asked AskedOf(const std::vector<uint8_t>& request)
{
    // A word beyond the request's end reads as 0, so a short request can still be described in the
    // refusal's journal line.
    const auto word = [&](size_t at) { return request.size() > at + 1 ? request[at] << 8 | request[at + 1] : 0; };
    return {request[6], request.size() > 7 ? request[7] : 0, word(8), word(10)};
}

// "unit 7 function 03 register 0x0000 (4)" / "unit 7 function 06 register 0x00A0 = 9"
std::string Text(const Asked& a)
{
    char text[96];
    std::snprintf(text, sizeof text, a.function == FUNC_WRITE_SINGLE ? "unit %d function %02X register 0x%04X = %d"
                                                                      : "unit %d function %02X register 0x%04X (%d)",
                  a.unit, a.function, a.reg, a.value);
    return text;
}

} // namespace

LineAccess::LineAccess(bool writes, std::chrono::seconds clientIdle)
    : m_writes(writes),
      m_listener("line access", clientIdle,
                 [this](uint64_t client, const std::string& peer, const std::string& role,
                        const std::vector<uint8_t>& request) { return Take(client, peer, role, request); })
{
}

LineAccess::~LineAccess()
{
    // The listener's callback holds this object's pointer, so the listener is stopped before any
    // member is destroyed.
    Stop();
}

bool LineAccess::Start(const std::string& hostPort, std::string& error)
{
    return m_listener.Start(hostPort, error);
}

void LineAccess::Stop()
{
    m_listener.Stop();
}

bool LineAccess::Waiting() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_pending.empty();
}

// A refusal is returned as the finished exception reply; an empty result means the request was
// queued and ServeOne will answer it.
std::vector<uint8_t> LineAccess::Take(uint64_t client, const std::string& peer, const std::string& role,
                                      const std::vector<uint8_t>& request)
{
    const Asked a = AskedOf(request);
    auto refuse = [&](uint8_t code, const char* why) {
        Tell(Priority::Warning, "velmor: line access: %s: %s: refused (%s)\n", peer.c_str(), Text(a).c_str(), why);
        return ModbusTcpException(request, code);
    };
    if (a.function != FUNC_READ_HOLDING && a.function != FUNC_WRITE_SINGLE)
        return refuse(kIllegalFunction, "functions 03 and 06 only");
    // The five bytes are function, register and value, two bytes each for the last two. ServeOne
    // indexes up to request[11] unchecked and relies on this test.
    if (request.size() != kMbapHeaderLength + 5) return refuse(kIllegalDataValue, "not a request of its function");
    if (a.unit < 1 || a.unit > 247) return refuse(kGatewayPath, "a module's ID is 1..247; no broadcast");
    // Over TLS the certificate's role decides; on plain TCP --line-access-writes does.
    if (a.function == FUNC_WRITE_SINGLE && m_secure && role != "engineer")
        return refuse(kIllegalFunction, role.empty() ? "writes are the engineer role's; the certificate names none"
                                                     : "writes are the engineer role's, not the operator's");
    if (a.function == FUNC_WRITE_SINGLE && !m_secure && !m_writes)
        return refuse(kIllegalFunction, "writes are off: --line-access-writes");
    // Changing either on one module would leave it unable to talk at the settings the rest of the
    // line uses.
    if (a.function == FUNC_WRITE_SINGLE && (a.reg == REG_BAUD || a.reg == REG_PARITY))
        return refuse(kIllegalFunction, "the line's baud rate and parity are every module's on it");
    // Count and push happen under one lock, so the queue cannot grow past kMostWaiting.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pending.size() >= kMostWaiting) return refuse(kServerBusy, "too many requests wait for the line");
    m_pending.push_back({client, peer, request});
    return {};
}

void LineAccess::ServeOne(ModuleLink& link, std::pair<int, int>& moved)
{
    Pending p;
    {
        // The lock is released before the link is asked, so Take can queue more requests during a
        // slow exchange.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pending.empty()) return;
        p = std::move(m_pending.front());
        m_pending.pop_front();
    }
    const Asked a = AskedOf(p.request);
    const uint8_t frame[6] = {p.request[6], p.request[7], p.request[8], p.request[9], p.request[10], p.request[11]};
    std::vector<uint8_t> reply;
    const Result r = link.Ask(frame, reply);
    std::vector<uint8_t> adu;
    if (r.ok() && reply.size() >= 4) {
        // The module's PDU under the client's header: its address and check bytes dropped.
        const size_t pdu = reply.size() - 3;
        adu = {p.request[0], p.request[1], 0, 0, static_cast<uint8_t>((pdu + 1) >> 8), static_cast<uint8_t>(pdu + 1),
               p.request[6]};
        adu.insert(adu.end(), reply.begin() + 1, reply.end() - 2);
    } else if (r.kind == Result::Exception) {
        adu = ModbusTcpException(p.request, static_cast<uint8_t>(r.exception));
    } else {
        // Any failure other than the module's own exception reaches the client as code 0B.
        adu = ModbusTcpException(p.request, kGatewayTarget);
    }
    m_listener.Reply(p.client, std::move(adu));
    Tell(r.ok() ? Priority::Info : Priority::Warning, "velmor: line access: %s: %s: %s\n", p.peer.c_str(),
         Text(a).c_str(), r.ok() ? "ok" : Describe(r).c_str());
    // A successful write to the ID register means the module now answers elsewhere: unit 7 given
    // the value 9 sets moved to {7, 9}. Otherwise moved is left as it was.
    if (r.ok() && a.function == FUNC_WRITE_SINGLE && a.reg == REG_ID && a.value != a.unit) moved = {a.unit, a.value};
}

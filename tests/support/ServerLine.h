#pragma once
// A simulated module behind a real serial device server, for a test that runs on both
// platforms: on Linux the test starts velmor-sim and ser2net (with a configuration of its own)
// itself; under Wine the test script has started them and says where (VELMOR_TEST_SERVER_RAW,
// VELMOR_TEST_SERVER_RFC2217: tcp://127.0.0.1:PORT, rfc2217://127.0.0.1:PORT). The module is
// velmor-sim's default (KVT-6150-I20, ID 1, 9600 baud, no parity).

#include <cstdlib>
#include <memory>
#include <string>

#ifndef _WIN32
#include "support/Ser2Net.h"
#include "support/SimProcess.h"
#endif

enum class ServerKind { Raw, Rfc2217 };

class ServerLine {
public:
    // `simCom`: the COM number the simulator links its pseudo-terminal as (Linux).
    explicit ServerLine(ServerKind kind, unsigned simCom = 13)
    {
#ifdef _WIN32
        (void)simCom;
        const char* url = std::getenv(kind == ServerKind::Raw ? "VELMOR_TEST_SERVER_RAW" : "VELMOR_TEST_SERVER_RFC2217");
        if (url) m_url = url;
#else
        if (Ser2Net::Program().empty()) return;
        m_sim = std::make_unique<SimProcess>(simCom, std::vector<std::string>{});
        m_server = std::make_unique<Ser2Net>(m_sim->LinkPath(),
                                             kind == ServerKind::Raw ? Ser2Net::Kind::Raw : Ser2Net::Kind::Rfc2217);
        m_url = m_server->Url();
#endif
    }
    // Empty when there is none: under Wine without the script's servers, on Linux without ser2net.
    const std::string& Url() const { return m_url; }
    static const char* Missing()
    {
#ifdef _WIN32
        return "no serial device server (VELMOR_TEST_SERVER_RAW, VELMOR_TEST_SERVER_RFC2217)";
#else
        return "no ser2net: scripts/setup.sh takes it out of its package";
#endif
    }

private:
    std::string m_url;
#ifndef _WIN32
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<Ser2Net> m_server;
#endif
};

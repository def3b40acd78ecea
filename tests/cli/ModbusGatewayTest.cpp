// velmor through a Modbus TCP gateway (--port modbus://HOST[:PORT]): each request as Modbus TCP to
// the unit of its module's ID, each reply taken as the RTU frame it stands for. Against
// velmor's own gateway (read --line-access, in front of velmor-sim) and against libmodbus's
// TCP server, which nobody here wrote, standing in for a plant's gateway.
#include "support/FreePort.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <modbus/modbus.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A Modbus TCP server holding one module's registers (a KVT-6150-I20 at ID 5, 9600 baud, no
// parity, 0-20 mA: inputs 4, 8, 12 and 20 mA), answering any unit; with `lateEvery` every such
// reply comes 400 ms late.
class LibmodbusGateway {
public:
    explicit LibmodbusGateway(int lateEvery = 0) : m_port(FreeLocalPort()), m_lateEvery(lateEvery)
    {
        m_map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0xA4, 0, 0);
        const uint16_t inputs[4] = {4000, 8000, 12000, 20000};
        for (int k = 0; k < 4; ++k) m_map->tab_registers[k] = inputs[k];
        const uint16_t parameters[4] = {5, 3, 0, 0};
        for (int k = 0; k < 4; ++k) m_map->tab_registers[0xA0 + k] = parameters[k];
        m_ctx = modbus_new_tcp("127.0.0.1", m_port);
        m_listen = modbus_tcp_listen(m_ctx, 1);
        m_thread = std::thread([this] { Run(); });
    }
    ~LibmodbusGateway()
    {
        m_done = true;
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
        modbus_mapping_free(m_map);
        modbus_free(m_ctx);
    }
    std::string Url() const { return "modbus://127.0.0.1:" + std::to_string(m_port); }

private:
    void Run()
    {
        while (!m_done) {
            m_client = modbus_tcp_accept(m_ctx, &m_listen);
            if (m_client < 0) return;
            long answered = 0;
            for (;;) {
                uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
                const int n = modbus_receive(m_ctx, query);
                if (n <= 0) break;
                if (m_lateEvery && ++answered % m_lateEvery == 0) std::this_thread::sleep_for(400ms);
                modbus_reply(m_ctx, query, n, m_map);
            }
            ::close(m_client);
            m_client = -1;
        }
    }

    uint16_t m_port;
    int m_lateEvery;
    modbus_mapping_t* m_map = nullptr;
    modbus_t* m_ctx = nullptr;
    int m_listen = -1;
    std::atomic<int> m_client{-1};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST(VelmorThroughAModbusTcpGateway, AGatewayNobodyHereWroteServesGetAndRead)
{
    LibmodbusGateway gateway;
    auto o = Velmor({"get", "--port", gateway.Url(), "--id", "5"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "ID 5, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20\n");
    o = Velmor({"read", "--port", gateway.Url(), "--id", "5", "--count", "3", "--interval", "10"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Lines(o.out), std::vector<std::string>(3, "AI0 4 mA  AI1 8 mA  AI2 12 mA  AI3 20 mA"));
    // A baud rate is the gateway's serial side's to set, not ours.
    o = Velmor({"set", "--port", gateway.Url(), "--id", "5", "--new-baud", "19200"});
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("a Modbus TCP gateway keeps its own serial setting"), std::string::npos) << o.err;
}

TEST(VelmorThroughAModbusTcpGateway, AReplyThatComesAfterItsTimeOutIsNeverTheNextAnswer)
{
    // Every third reply 400 ms late, after its 200 ms time-out: its transaction is not the one
    // asked when it comes.
    LibmodbusGateway gateway(3);
    const auto o = Velmor({"read", "--port", gateway.Url(), "--id", "5", "--count", "6", "--interval", "500",
                           "--timeout", "200", "--json"});
    EXPECT_EQ(o.code, 1) << o.err;
    std::vector<std::string> statuses;
    for (const std::string& line : Lines(o.out)) statuses.push_back(line.find("\"status\": \"ok\"") != std::string::npos ? "ok" : "failed");
    // Request 1 the parameter read; 3 and 6 (samples 2 and 5) late.
    EXPECT_EQ(statuses, (std::vector<std::string>{"ok", "failed", "ok", "ok", "failed", "ok"})) << o.out << o.err;
}

TEST(VelmorThroughAModbusTcpGateway, ThroughVelmorsOwnLineAccessAModuleIsReadSetAndFollowed)
{
    namespace fs = std::filesystem;
    SimProcess sim(5, {"--module", "id=7,model=V10"});
    const uint16_t port = FreeLocalPort();
    const fs::path folder = fs::temp_directory_path() / ("velmor-gateway-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const pid_t gateway = SpawnVelmor({"read", "--port", sim.LinkPath(), "--ids", "1,7", "--interval", "100", "--count",
                                       "0", "--line-access", "127.0.0.1:" + std::to_string(port), "--line-access-writes"},
                                      (folder / "out.txt").string(), -1, (folder / "err.txt").string());
    ASSERT_GT(gateway, 0);
    const std::string url = "modbus://127.0.0.1:" + std::to_string(port);
    ProgramOutcome o;
    for (int i = 0; i < 50; ++i, std::this_thread::sleep_for(50ms))
        if ((o = Velmor({"get", "--port", url, "--id", "7"})).code == 0) break;
    EXPECT_EQ(o.out, "ID 7, 9600 baud, parity none, mode none, KVT-6150-V10\n") << o.err;
    // A scan and a panel's check through the gateway, at its one setting.
    o = Velmor({"scan", "--port", url, "--ids", "1-8"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 1, 9600 baud, parity none"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("ID 7, 9600 baud, parity none"), std::string::npos) << o.out;
    std::ofstream(folder / "panel.csv") << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\n"
                                           "P-01,1,9600,none,I20,0-20mA,FT-101,,,\n"
                                           "P-07,7,9600,none,V10,,PT-107,,,\n";
    o = Velmor({"commission", "--port", url, "--plan", (folder / "panel.csv").string(), "--check", "--ids", "1-8"});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("P-01: as planned"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("P-07: as planned"), std::string::npos) << o.out;
    o = Velmor({"set", "--port", url, "--id", "7", "--new-id", "8"});
    EXPECT_EQ(o.code, 0) << o.err;
    o = Velmor({"get", "--port", url, "--id", "9", "--timeout", "300"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("no answer (the gateway: target failed to respond)"), std::string::npos) << o.err;
    ::kill(gateway, SIGTERM);
    ::waitpid(gateway, nullptr, 0);
    std::ifstream in(folder / "err.txt");
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_NE(err.str().find("line access moved ID 7 to 8"), std::string::npos) << err.str();
    fs::remove_all(folder);
}

} // namespace

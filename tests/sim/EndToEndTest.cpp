// The application through its real dialog and serial channel against real peers: a libmodbus
// RTU server holding the module's registers, and the velmor-sim program.

#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"
#include "resource.h"
#include "support/ModalWatcher.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"

#include <QComboBox>
#include <QTest>

#include <modbus/modbus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Two pseudo-terminals joined back to back: what is written to one slave comes out of the other.
class NullModemCable {
public:
    // Members are built in the order they are declared: both terminals and m_stop come before
    // m_thread. Relay starts running at once and uses all of them, so m_thread has to stay last.
    NullModemCable()
        : m_thread([this] { Relay(); })
    {
    }
    ~NullModemCable()
    {
        m_stop = true;
        m_thread.join();
    }
    PtyPair a, b;

private:
    void Relay()
    {
        while (!m_stop) {
            pollfd fds[2] = {{a.Master(), POLLIN, 0}, {b.Master(), POLLIN, 0}};
            // A timeout or an error goes back to the m_stop test, so on a quiet cable the
            // destructor's join waits about 20 ms at most.
            if (::poll(fds, 2, 20) <= 0) continue;
            uint8_t buffer[256];
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                // What arrives at master a was written to a's slave and goes to b, and the other
                // way round. Anything beyond 256 bytes is picked up on a later pass.
                if (n > 0) (i == 0 ? b : a).Write(std::vector<uint8_t>(buffer, buffer + n));
            }
        }
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A libmodbus RTU server with the registers of a KVT-6150-I20 at ID 1.
class LibmodbusModule {
public:
    explicit LibmodbusModule(const std::string& device)
    {
        m_ctx = modbus_new_rtu(device.c_str(), 9600, 'N', 8, 1);
        modbus_set_slave(m_ctx, 1);
        if (modbus_connect(m_ctx) != 0) throw std::runtime_error("libmodbus server cannot open its port");
        // 0xA4 holding registers from address 0 make 0xA3 the last valid address, just enough for
        // the settings at 0xA0 to 0xA3.
        m_map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0xA4, 0, 0);
        const uint16_t inputs[4] = {4000, 1234, 65535, 1};
        for (int k = 0; k < 4; ++k) m_map->tab_registers[k] = inputs[k];
        m_map->tab_registers[0xA0] = 1;
        m_map->tab_registers[0xA1] = 5;
        m_map->tab_registers[0xA2] = 2;
        m_map->tab_registers[0xA3] = 1;
        // Makes modbus_receive give up after 50 ms without a query, so Serve can look at m_stop;
        // the join in the destructor depends on it.
        modbus_set_indication_timeout(m_ctx, 0, 50000);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LibmodbusModule()
    {
        m_stop = true;
        // The thread must have ended before the mapping and context it works on are freed.
        m_thread.join();
        modbus_mapping_free(m_map);
        modbus_close(m_ctx);
        modbus_free(m_ctx);
    }
    uint16_t Register(int address) const { return m_map->tab_registers[address]; }

private:
    void Serve()
    {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!m_stop) {
            const int n = modbus_receive(m_ctx, query);
            // n is -1 on a timeout or a bad frame and 0 for a query to another address; neither
            // gets an answer. For a write, modbus_reply stores the value in m_map, where Register
            // finds it.
            if (n > 0) modbus_reply(m_ctx, query, n, m_map);
        }
    }
    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class DialogOnTheLine : public ::testing::Test {
protected:
    void StartDialog(const std::string& devicePath)
    {
        PortMap map;
        map.Assign(3, devicePath);
        // Installed before the dialog exists, so port number 3 already leads to devicePath when
        // IDC_OPEN is clicked.
        PortMap::InstallForProcess(map);
        dlg = std::make_unique<CConfigDlg>();
        g_ConfigApp.m_pMainWnd = dlg.get();
        dlg->Create();
        dlg->show();
        QTest::mouseClick(dlg->Control(IDC_OPEN), Qt::LeftButton);
        ASSERT_EQ(dlg->GetDlgItemText(IDC_OPEN), "Close");
    }
    void TearDown() override
    {
        // Cleared first so that the application is not left pointing at a destroyed dialog.
        g_ConfigApp.m_pMainWnd = nullptr;
        dlg.reset();
    }
    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(dlg->Control(id)); }
    std::string Text(int id) { return dlg->GetDlgItemText(id); }
    // Clicks `button` and waits for `status`.
    bool Transaction(int button, const std::string& status)
    {
        QTest::mouseClick(dlg->Control(button), Qt::LeftButton);
        // Text already standing in the status would satisfy this wait, so the expected status has
        // to differ from the one before, or be reset by the click.
        return ProcessEventsUntil([&] { return Text(IDC_STATUS) == status; });
    }

    ModalWatcher watcher;
    std::unique_ptr<CConfigDlg> dlg;
};

TEST_F(DialogOnTheLine, EveryOperationAgainstALibmodbusServer)
{
    NullModemCable cable;
    LibmodbusModule module(cable.a.SlavePath());
    StartDialog(cable.b.SlavePath());

    ASSERT_TRUE(Transaction(IDC_CALL_MODULE, "[parameter] read success!")) << Text(IDC_STATUS);
    // ID register 1 is list index 0, because the list starts at ID 1; the other three lists use
    // the register value as their index.
    EXPECT_EQ(Combo(IDC_NEW_ID)->currentIndex(), 0);
    EXPECT_EQ(Combo(IDC_MOD_BAUD)->currentIndex(), 5);
    EXPECT_EQ(Combo(IDC_MOD_PARITY)->currentIndex(), 2);
    EXPECT_EQ(Combo(IDC_MODE)->currentIndex(), 1);

    Combo(IDC_MOD_BAUD)->setCurrentIndex(6);
    ASSERT_TRUE(Transaction(IDC_SET_BAUD, "[Baud] write success!"));
    EXPECT_EQ(module.Register(0xA1), 6);
    Combo(IDC_MOD_PARITY)->setCurrentIndex(1);
    ASSERT_TRUE(Transaction(IDC_SET_PARITY, "[Parity] write success!"));
    EXPECT_EQ(module.Register(0xA2), 1);
    Combo(IDC_MODE)->setCurrentIndex(0);
    ASSERT_TRUE(Transaction(IDC_SET_MODE, "[Conversion mode]write success!"));
    EXPECT_EQ(module.Register(0xA3), 0);

    ASSERT_TRUE(Transaction(IDC_READ, "[AI] read success!"));
    EXPECT_EQ(Text(IDC_AI0), "4");
    // The registers count thousandths here: 1234 reads 1.234, 4000 drops its trailing zeros, and
    // 65535 is taken as unsigned.
    EXPECT_EQ(Text(IDC_AI1), "1.234");
    EXPECT_EQ(Text(IDC_AI2), "65.535");
    EXPECT_EQ(Text(IDC_AI3), "0.001");

    // Polling: each tick reads again.
    QTest::mouseClick(dlg->Control(IDC_POLLING), Qt::LeftButton);
    ASSERT_EQ(Text(IDC_POLLING), "Stop Poll");
    for (int tick = 0; tick < 3; ++tick) {
        dlg->OnTimer(POLL_TIMER_ID);
        // The tick resets the status at once, so the success left by the tick before cannot
        // satisfy the wait below.
        EXPECT_EQ(Text(IDC_STATUS), "No response!");
        EXPECT_TRUE(ProcessEventsUntil([&] { return Text(IDC_STATUS) == "[AI] read success!"; }));
    }
    QTest::mouseClick(dlg->Control(IDC_POLLING), Qt::LeftButton);

    // With the V10 model chosen, "Call module" asks for three registers and gets six bytes.
    Combo(IDC_MODEL)->setCurrentIndex(1);
    ASSERT_TRUE(Transaction(IDC_CALL_MODULE, "[parameter] read success!"));

    // Index 41 stands for ID 42. Only the register changes; the server goes on answering at
    // address 1, set in its constructor.
    Combo(IDC_NEW_ID)->setCurrentIndex(41);
    ASSERT_TRUE(Transaction(IDC_SET_ID, "[ID] write success!"));
    EXPECT_EQ(module.Register(0xA0), 42);
    EXPECT_TRUE(watcher.TakeSeen().empty());
}

TEST_F(DialogOnTheLine, PollingTheSimulatedModuleShowsChangingInputs)
{
    SimProcess sim(3, {"--waveform", "--pace"});
    StartDialog(sim.LinkPath());
    ASSERT_TRUE(Transaction(IDC_CALL_MODULE, "[parameter] read success!"));
    EXPECT_EQ(Combo(IDC_NEW_ID)->currentIndex(), 0);
    EXPECT_EQ(Combo(IDC_MOD_BAUD)->currentIndex(), 3);

    QTest::mouseClick(dlg->Control(IDC_POLLING), Qt::LeftButton);
    std::vector<std::string> seen;
    for (int tick = 0; tick < 2; ++tick) {
        dlg->OnTimer(POLL_TIMER_ID);
        ASSERT_TRUE(ProcessEventsUntil([&] { return Text(IDC_STATUS) == "[AI] read success!"; }));
        seen.push_back(Text(IDC_AI0));
        QTest::qWait(300); // the waveform moves with time
    }
    // No particular value is expected, just that two samples at least 300 ms apart differ.
    EXPECT_NE(seen[0], seen[1]);
}

struct DamageCase {
    const char* option;
    size_t bytesSeen; // what reaches the Receive Data Area of a 13-byte reply
};

class DamagedReplies : public DialogOnTheLine, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedReplies, AreEchoedAndLeaveNoResponse)
{
    SimProcess sim(3, {GetParam().option});
    StartDialog(sim.LinkPath());
    QTest::mouseClick(dlg->Control(IDC_READ), Qt::LeftButton);
    // The area takes three characters per byte, so 13 bytes give a size of 39.
    EXPECT_TRUE(ProcessEventsUntil([&] { return Text(IDC_RECV_AREA).size() == GetParam().bytesSeen * 3; }));
    // Late bytes would lengthen the text, so its size is checked again after a pause.
    QTest::qWait(100);
    EXPECT_EQ(Text(IDC_RECV_AREA).size(), GetParam().bytesSeen * 3);
    EXPECT_EQ(Text(IDC_STATUS), "No response!");
}

// A full reply is address, function, byte count, 8 data bytes and 2 check bytes, 13 in all.
// Cutting it short leaves 7, two extra bytes make 15, and a wrong check value changes no length.
INSTANTIATE_TEST_SUITE_P(Table, DamagedReplies,
                         ::testing::Values(DamageCase{"--corrupt-check", 13}, DamageCase{"--truncate=7", 7},
                                           DamageCase{"--garbage=2", 15}));

} // namespace

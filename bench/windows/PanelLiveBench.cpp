// The Panel window's live table in the Windows build under Wine: the real dialog on COM<9> (the
// test script's velmor-sim: run it with 8 modules at 115200 baud, paced, keeping the guide's
// silence strictly), a plan of the 8, the line checked against it, then the table reading them
// in turn through the dialog's own channel. The dialog's longest gap in its message loop (how
// long it took at the most to answer a message another thread sends it every 5 ms), and
// samples/s against the line's floor with the guide's silence. The goal for the gap: 50 ms.
//
//   VELMOR_TEST_SIM_OPTIONS="--pace --strict-gap --baud 115200 --module id=2,baud=115200 ... id=8" \
//     scripts/test-windows.sh build build-windows bench/windows/bench_panel_live.exe [seconds]
#include "CompanionWindows.h"
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "FrameGap.h"
#include "PanelBenchPlan.h"
#include "PanelWindow.h"
#include "TextConversion.h"
#include "resource.h"
#include "windows/ComPeer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const unsigned kSimCom = ComFromEnvironment("VELMOR_TEST_SIM_COM", 9);

// Asks the dialog's thread every 5 ms for an empty message and keeps the longest wait.
class Heartbeat {
public:
    explicit Heartbeat(HWND dialog)
        : m_thread([this, dialog] {
              while (!m_done) {
                  const auto asked = Clock::now();
                  DWORD_PTR result = 0;
                  ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result);
                  const long long us =
                      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
                  // A wait that Stop cut short (the dialog's thread joining this one) is none.
                  if (!m_done) m_longestUs = std::max<long long>(m_longestUs, us);
                  ::Sleep(5);
              }
          })
    {
    }
    long long Stop()
    {
        m_done = true;
        m_thread.join();
        return m_longestUs / 1000;
    }

private:
    std::atomic<bool> m_done{false};
    std::atomic<long long> m_longestUs{0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int kModules = 8;
    constexpr uint32_t kBaud = 115200;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::string plan = Utf8FromWide(temp) + "velmor-bench-panel.csv";
    {
        std::ofstream out(WideFromUtf8(plan).c_str());
        WritePanelBenchPlan(out, kModules);
    }
    g_ConfigApp.SetAppName("velmor-config");
    auto dlg = std::make_unique<CConfigDlg>();
    g_ConfigApp.m_pMainWnd = dlg.get();
    if (!dlg->Create()) return 1;
    ::ShowWindow(dlg->GetSafeHwnd(), SW_SHOW);
    const std::wstring name = WideFromUtf8("COM" + std::to_string(kSimCom));
    ::SendMessageW(dlg->Control(IDC_PORT), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    ::SendMessageW(dlg->Control(IDC_PC_BAUD), CB_SETCURSEL, 7, 0); // 115200
    dlg->OnSysCommand(IDM_PANEL, 0);
    PanelWindow& panel = *dlg->Companions()->Panel();
    if (!panel.OpenPlan(plan) || !panel.CheckLine({1, 2, 3, 4, 5, 6, 7, 8})) {
        std::fprintf(stderr, "bench_panel_live: %s\n", panel.Message().c_str());
        return 1;
    }
    dlg->PumpMessagesUntil([&] { return !panel.Running(); }, 30000);
    for (const PanelRow& row : panel.Rows())
        if (row.state != "as planned") {
            std::fprintf(stderr, "bench_panel_live: %s is %s (%s)\n", row.plan.tag.c_str(), row.state.c_str(),
                         panel.Message().c_str());
            return 1;
        }
    // The line check may leave the port open at the plan's setting; Open would close it then.
    if (!dlg->PortIsOpen()) dlg->OnOpen();
    dlg->PumpMessagesUntil([&] { return PanelAnswers(panel) >= kModules; }, 5000);
    const uint64_t before = PanelAnswers(panel);
    Heartbeat beat(dlg->GetSafeHwnd());
    const auto start = Clock::now();
    dlg->PumpMessagesUntil([] { return false; }, static_cast<DWORD>(seconds * 1000));
    const double liveSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long longestMs = beat.Stop();
    const uint64_t answers = PanelAnswers(panel) - before;
    uint64_t timeouts = 0;
    for (const PanelRow& row : panel.Rows()) timeouts += row.timeouts;
    panel.CloseWindow();
    dlg->OnOpen();
    ::DeleteFileW(WideFromUtf8(plan).c_str());

    const double wireMs = (8 + 13) * 10 * 1000.0 / kBaud;
    const double gapMs = static_cast<double>(FrameGapNs(kBaud, 'N')) / 1e6;
    const double floor = 1000.0 / (wireMs + gapMs);
    const double rate = static_cast<double>(answers) / liveSeconds;
    std::printf("the Panel window reading %d modules at %u baud through the dialog's channel under Wine, %.1f s\n",
                kModules, kBaud, liveSeconds);
    std::printf("samples/s %.1f   floor+gap/s %.1f   ratio %.3f   time-outs %llu\n", rate, floor, rate / floor,
                static_cast<unsigned long long>(timeouts));
    std::printf("longest gap in the dialog's message loop %lld ms\n", longestMs);
    std::fflush(stdout);
    // The measure is taken: no teardown of the windows to wait for.
    ::ExitProcess(0);
}

// Polls a module with the real dialog at 100 ms for some seconds, the trend window open on the
// last minute, and saves a picture of the trend window: a PNG on Linux (Qt, offscreen is enough), a BMP on
// Windows (the window as the system draws it).
//   velmor-render-trend COM SECONDS OUTPUT
// The module is whatever answers on COM<COM>: velmor-sim, for instance, started beside it.
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "TrendWindow.h"
#include "WindowPicture.h"
#include "resource.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include "win32/Win32TrendWindow.h"

#include <commctrl.h>
#else
#include "qt/QtTrendWindow.h"

#include <QApplication>
#endif

namespace {

bool Save(TrendWindow& trend, const std::string& path)
{
#ifdef _WIN32
    return SaveWindowBmp(static_cast<Win32TrendWindow&>(trend).Handle(), path);
#else
    return static_cast<QtTrendWindow&>(trend).grab().save(QString::fromStdString(path));
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s COM SECONDS OUTPUT\n", argv[0]);
        return 2;
    }
#ifdef _WIN32
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
#else
    QApplication application(argc, argv);
#endif
    std::setlocale(LC_NUMERIC, "C");
    g_ConfigApp.SetAppName("velmor-config");
    const std::string port = std::string("COM") + argv[1];

    CConfigDlg dialog;
    g_ConfigApp.m_pMainWnd = &dialog;
    dialog.Create();
#ifdef _WIN32
    ::ShowWindow(dialog.GetSafeHwnd(), SW_SHOW);
#else
    dialog.show();
#endif
    CComboBox ports;
    ports.Attach(dialog.Control(IDC_PORT));
    int chosen = -1;
    for (int i = 0; i < ports.GetCount(); ++i)
        if (ports.GetLBText(i) == port) chosen = i;
    if (chosen < 0) {
        std::fprintf(stderr, "velmor-render-trend: %s is not in the port list\n", port.c_str());
        return 1;
    }
    ports.SetCurSel(chosen);
    dialog.OnOpen();
    dialog.OnCallModule(); // the module's mode into the dialog's list, as the operator would
    RunFor(dialog, 500);
    dialog.SetPollInterval(100);
    dialog.OnSysCommand(IDM_TREND, 0);
    if (TrendWindow* trend = dialog.Companions() ? dialog.Companions()->Trend() : nullptr) trend->ChooseSpan(60 * 1000);
    dialog.OnPolling();
    RunFor(dialog, std::atoi(argv[2]) * 1000);
    TrendWindow* trend = dialog.Companions() ? dialog.Companions()->Trend() : nullptr;
#ifdef _WIN32
    if (trend) {
        ::SetForegroundWindow(static_cast<Win32TrendWindow*>(trend)->Handle());
        RunFor(dialog, 500);
    }
#endif
    const bool saved = trend && Save(*trend, argv[3]);
    std::printf("%llu replies, %llu without\n", static_cast<unsigned long long>(dialog.Recorder().Counts().replies),
                static_cast<unsigned long long>(dialog.Recorder().Counts().noResponse));
    dialog.OnPolling();
    dialog.OnOpen();
    g_ConfigApp.m_pMainWnd = nullptr;
    return saved ? 0 : 1;
}

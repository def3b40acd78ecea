// The Panel window with a plan against the modules on a line, for the README's pictures: the
// real dialog, the plan opened (its records in a folder of its own under the temporary folder),
// the line checked against it, then the live table for some seconds; the window saved as a PNG
// on Linux (Qt, offscreen is enough), a BMP on Windows (the window as the system draws it).
//   velmor-render-panel COM PLAN SECONDS OUTPUT
// The modules are whatever answers on COM<COM> at the plan's setting: velmor-sim, for instance,
// started beside it with a module at each planned ID.
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "ModuleSelections.h"
#include "PanelWindow.h"
#include "WindowPicture.h"
#include "resource.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include "win32/Win32PanelWindow.h"

#include <commctrl.h>
#else
#include "qt/QtPanelWindow.h"

#include <QApplication>
#include <QComboBox>
#endif

namespace {

void RunWhile(CConfigDlg& dialog, const PanelWindow& panel)
{
    for (int waited = 0; panel.Running() && waited < 60000; waited += 100) RunFor(dialog, 100);
}

// The port chosen in the dialog's list as the operator would choose it.
bool ChoosePort(CConfigDlg& dialog, const std::string& port)
{
#ifdef _WIN32
    const std::wstring wide(port.begin(), port.end());
    const LRESULT index = ::SendMessageW(dialog.Control(IDC_PORT), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(wide.c_str()));
    if (index == CB_ERR) return false;
    ::SendMessageW(dialog.Control(IDC_PORT), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_PORT, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(dialog.Control(IDC_PORT)));
    return true;
#else
    auto* list = qobject_cast<QComboBox*>(dialog.Control(IDC_PORT));
    const int index = list ? list->findText(QString::fromStdString(port)) : -1;
    if (index < 0) return false;
    list->setCurrentIndex(index);
    return true;
#endif
}

bool Save(PanelWindow& panel, const std::string& path)
{
#ifdef _WIN32
    return SaveWindowBmp(static_cast<Win32PanelWindow&>(panel).Handle(), path);
#else
    return static_cast<QtPanelWindow&>(panel).grab().save(QString::fromStdString(path));
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s COM PLAN SECONDS OUTPUT\n", argv[0]);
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
    if (!ChoosePort(dialog, port)) {
        std::fprintf(stderr, "velmor-render-panel: %s is not in the port list\n", port.c_str());
        return 1;
    }
    dialog.OnSysCommand(IDM_PANEL, 0);
    PanelWindow* panel = dialog.Companions() ? dialog.Companions()->Panel() : nullptr;
    const std::filesystem::path records = std::filesystem::temp_directory_path() / "velmor-render-panel";
    if (!panel || !panel->OpenPlan(argv[2], records.string())) {
        std::fprintf(stderr, "velmor-render-panel: %s\n", panel ? panel->Message().c_str() : "no Panel window");
        return 1;
    }
    // The port at the first module's setting, as the operator would open it; the line checked
    // against the plan, then the table live.
    const PlannedModule& first = panel->Rows().front().plan;
    FoundModule module;
    module.parameters.model = first.model;
    module.parameters.id = first.id;
    module.parameters.baudIndex = ModuleBaudIndex(first.baud);
    module.parameters.parityIndex = ModuleParityIndex(first.parity);
    module.parameters.mode = first.mode;
    module.baud = first.baud;
    module.parity = first.parity;
    dialog.UseFoundModule(module);
    std::vector<int> ids;
    for (int id = 1; id <= 20; ++id) ids.push_back(id);
    if (!panel->CheckLine(ids)) {
        std::fprintf(stderr, "velmor-render-panel: %s\n", panel->Message().c_str());
        return 1;
    }
    RunWhile(dialog, *panel);
    RunFor(dialog, std::atoi(argv[3]) * 1000);
#ifdef _WIN32
    ::SetForegroundWindow(static_cast<Win32PanelWindow*>(panel)->Handle());
    RunFor(dialog, 500);
#endif
    const bool saved = Save(*panel, argv[4]);
    uint64_t answers = 0;
    for (const PanelRow& row : panel->Rows()) answers += row.answers;
    std::printf("%zu rows, %llu answers: %s\n", panel->Rows().size(), static_cast<unsigned long long>(answers),
                panel->Message().c_str());
    dialog.OnOpen();
    g_ConfigApp.m_pMainWnd = nullptr;
    return saved ? 0 : 1;
}

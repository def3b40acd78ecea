#pragma once
// The main dialog as the program starts it, with its message boxes watched and one port chosen,
// for the suites that drive it (on either backend, through tests/support/DialogDriver.h).

#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "support/DialogDriver.h"

#include <memory>
#include <string>

struct ConfigDialogHost {
    std::unique_ptr<CConfigDlg> dlg;
    std::unique_ptr<dialog_driver::BoxWatch> watcher;

    ~ConfigDialogHost() { Stop(); }
    // A new dialog (the one before goes), shown, with COM<com> chosen; false when the port list
    // does not hold that port.
    bool Start(unsigned com)
    {
        Stop();
        g_ConfigApp.SetAppName("velmor-config");
        dlg = std::make_unique<CConfigDlg>();
        g_ConfigApp.m_pMainWnd = dlg.get();
        if (!dlg->Create()) return false;
        dialog_driver::Show(*dlg);
        watcher = std::make_unique<dialog_driver::BoxWatch>(*dlg);
        return dialog_driver::ChooseText(*dlg, IDC_PORT, "COM" + std::to_string(com));
    }
    void Stop()
    {
        watcher.reset();
        g_ConfigApp.m_pMainWnd = nullptr;
        dlg.reset();
    }
};

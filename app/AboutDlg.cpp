#include "AboutDlg.h"

#include "Resources.h"
#include "WinApp.h"

namespace {
// The active main dialog owns the box, which is centred over it.
CDialog* ActiveMainWindow()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}
} // namespace

CAboutDlg::CAboutDlg() : CDialog(AboutDialogTemplate(), ActiveMainWindow()) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

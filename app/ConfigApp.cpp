#include "ConfigApp.h"

#include "ConfigDlg.h"
#include "Resources.h"
#include "resource.h"

CConfigApp g_ConfigApp;

CConfigApp::CConfigApp()
{
    RegisterIcon(IDI_APP_ICON, LoadAppIcon);
}

BOOL CConfigApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    CConfigDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

/*
 * Registers the icon and help texts when the global object is constructed, then runs the main
 * dialog modally from InitInstance.
 */
#include "ConfigApp.h"

#include "ConfigDlg.h"
#include "Resources.h"
#include "resource.h"

CConfigApp g_ConfigApp;

CConfigApp::CConfigApp()
{
    RegisterIcon(IDI_APP_ICON, LoadAppIcon);
    RegisterHelpTopic(IDD_CONFIG_DIALOG, LoadResourceString(IDS_HELP_CONFIG));
    RegisterHelpTopic(IDD_ABOUTBOX, LoadResourceString(IDS_HELP_ABOUT));
}

BOOL CConfigApp::OnCmdMsg(UINT id, int helpTopic)
{
    if (id == ID_HELP) {
        OnHelp(helpTopic);
        return TRUE;
    }
    return CWinApp::OnCmdMsg(id, helpTopic);
}

BOOL CConfigApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    CConfigDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog is a local, so the pointer must not outlive it.
    m_pMainWnd = nullptr;
    return FALSE;
}

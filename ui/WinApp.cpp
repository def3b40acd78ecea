// The application object, the same on every platform.
#include "WinApp.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp()
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

int CWinApp::Run(int argc, char** argv)
{
    if (argc > 0 && argv && argv[0]) {
        // The executable's file name without its folder and extension.
        std::string name = AfxProgramPath(argv[0]);
        if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
        m_pszExeName = name;
    }
    InitInstance();
    return 0;
}

BOOL CWinApp::InitInstance()
{
    return FALSE;
}

HICON CWinApp::LoadIcon(int id) const
{
    const auto it = m_iconLoaders.find(id);
    return it == m_iconLoaders.end() ? HICON{} : it->second();
}

BOOL CWinApp::OnCmdMsg(UINT, int)
{
    return FALSE; // the base application's map is empty
}

void CWinApp::OnHelp(int helpTopic)
{
    const auto it = m_helpTopics.find(helpTopic);
    const std::string text = it != m_helpTopics.end() ? it->second : "There is no help for this window.";
    MessageBox(text, m_pszExeName + " Help", MB_OK);
}

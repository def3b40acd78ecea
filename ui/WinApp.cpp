#include "WinApp.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>

#include "Dialog.h"

#include <QFileInfo>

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
    if (argc > 0 && argv && argv[0]) m_pszExeName = QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName().toStdString();
    InitInstance();
    return 0;
}

int AfxWinMain(int argc, char** argv, CWinApp& app)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return app.Run(argc, argv);
}

void AfxUseParentConsole() {}

bool AfxDisplayAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

BOOL CWinApp::InitInstance()
{
    return FALSE;
}

QIcon CWinApp::LoadIcon(int id) const
{
    const auto it = m_iconLoaders.find(id);
    return it == m_iconLoaders.end() ? QIcon() : it->second();
}

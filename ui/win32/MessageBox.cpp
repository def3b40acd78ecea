// Message boxes on Windows: the system's own, owned by the main dialog.
#include "Afx.h"
#include "Dialog.h"
#include "TextConversion.h"
#include "WinApp.h"

namespace {

HWND MainWindow()
{
    CWinApp* app = AfxGetApp();
    // Until there is a main window, the calling thread's active window owns the box; with none,
    // the box has no owner.
    return app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : ::GetActiveWindow();
}

} // namespace

int AfxMessageBox(const std::string& text)
{
    CWinApp* app = AfxGetApp();
    const std::string caption = app ? app->m_pszExeName : std::string();
    ::MessageBoxW(MainWindow(), WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return IDOK;
}

int MessageBox(const std::string& text, const std::string& caption, UINT type)
{
    const int pressed = ::MessageBoxW(MainWindow(), WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), type);
    // MessageBoxW returns 0 when it could not show the box; that becomes IDOK, so after a yes/no
    // question the caller gets neither IDYES nor IDNO.
    return pressed == 0 ? IDOK : pressed;
}

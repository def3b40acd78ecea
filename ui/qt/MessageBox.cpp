/*
 * Shows modal message boxes over the main window, translating between the Windows-style flags and
 * results and Qt's, and lets the program ask for its own end through the event loop.
 */
#include "Afx.h"
#include "Dialog.h"
#include "WinApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

int AfxMessageBox(const std::string& text)
{
    CWinApp* app = AfxGetApp();
    // Without a main window the active window becomes the owner, which may be none.
    QWidget* owner = app && app->m_pMainWnd ? static_cast<QWidget*>(app->m_pMainWnd) : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(app ? app->m_pszExeName : std::string()),
                    QString::fromStdString(text), QMessageBox::Ok, owner);
    box.exec();
    return IDOK;
}

int MessageBox(const std::string& text, const std::string& caption, UINT type)
{
    CWinApp* app = AfxGetApp();
    QWidget* owner = app && app->m_pMainWnd ? static_cast<QWidget*>(app->m_pMainWnd) : QApplication::activeWindow();
    // The low four bits select the buttons; anything but MB_YESNO shows a single OK.
    const bool question = (type & 0x000F) == MB_YESNO;
    const QMessageBox::Icon icon = (type & MB_ICONSTOP)       ? QMessageBox::Critical
                                   : (type & MB_ICONQUESTION) ? QMessageBox::Question
                                                              : QMessageBox::NoIcon;
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    // A careless Enter then answers No.
    if (question) box.setDefaultButton(QMessageBox::No);
    const int pressed = box.exec();
    if (!question) return IDOK;
    return pressed == QMessageBox::Yes ? IDYES : IDNO;
}

void PostQuitMessage(int exitCode)
{
    CWinApp* app = AfxGetApp();
    // The pointer becomes null if the dialog is destroyed before the queued job runs; the job then
    // ends the event loop instead.
    QPointer<CDialog> main = app ? app->m_pMainWnd : nullptr;
    QMetaObject::invokeMethod(
        qApp,
        [main, exitCode] {
            if (main)
                main->EndDialog(exitCode);
            else
                QCoreApplication::exit(exitCode);
        },
        Qt::QueuedConnection);
}

// The companion windows on Qt: the trend and Find module as top-level windows owned by the
// dialog, the log's file from the standard file dialog.
#include "CompanionWindows.h"

#include "ConfigDlg.h"
#include "QtFindWindow.h"
#include "QtLoopCheckWindow.h"
#include "QtPanelWindow.h"
#include "QtTrendWindow.h"
#include "WindowPlacement.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

namespace {

class QtCompanionWindows : public CompanionWindows {
public:
    explicit QtCompanionWindows(CConfigDlg& dialog) : m_dialog(dialog) {}
    // While the dialog is still whole: a search that runs gives the port back to it.
    ~QtCompanionWindows() override
    {
        delete m_panel;
        delete m_loop;
        delete m_find;
        delete m_trend;
    }

    void ShowTrend() override
    {
        if (!m_trend) {
            m_trend = new QtTrendWindow(m_dialog);
            PlaceBesideDialog(m_trend);
        }
        Raise(m_trend);
    }
    void ShowFind() override
    {
        if (!m_find) {
            m_find = new QtFindWindow(m_dialog);
            PlaceBesideDialog(m_find);
        }
        Raise(m_find);
    }
    void ShowLoopCheck() override
    {
        if (!m_loop) {
            m_loop = new QtLoopCheckWindow(m_dialog);
            PlaceBesideDialog(m_loop);
        }
        Raise(m_loop);
    }
    void ShowPanel() override
    {
        if (!m_panel) {
            m_panel = new QtPanelWindow(m_dialog);
            PlaceBesideDialog(m_panel);
        }
        Raise(m_panel);
    }
    std::string AskLogPath() override
    {
        return QFileDialog::getSaveFileName(&m_dialog, QStringLiteral("Log to CSV"), QString(),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"))
            .toStdString();
    }
    void Refresh() override
    {
        if (m_trend && m_trend->isVisible()) m_trend->Refresh();
    }
    TrendWindow* Trend() override { return m_trend; }
    FindWindow* Find() override { return m_find; }
    LoopCheckWindow* LoopCheck() override { return m_loop; }
    PanelWindow* Panel() override { return m_panel; }

private:
    // Once, when the window is made: afterwards it stays where the user puts it.
    void PlaceBesideDialog(QWidget* window) const
    {
        const QScreen* screen = m_dialog.screen() ? m_dialog.screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect free = screen->availableGeometry();
        const QRect dialog = m_dialog.frameGeometry();
        window->adjustSize();
        const ScreenPoint at = PlaceBeside({dialog.left(), dialog.top(), dialog.right() + 1, dialog.bottom() + 1},
                                           window->width(), window->height(),
                                           {free.left(), free.top(), free.right() + 1, free.bottom() + 1});
        window->move(at.x, at.y);
    }
    static void Raise(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
    }

    CConfigDlg& m_dialog;
    // Children of the dialog, deleted before it.
    QtTrendWindow* m_trend = nullptr;
    QtFindWindow* m_find = nullptr;
    QtLoopCheckWindow* m_loop = nullptr;
    QtPanelWindow* m_panel = nullptr;
};

} // namespace

std::unique_ptr<CompanionWindows> MakeCompanionWindows(CConfigDlg& dialog)
{
    return std::make_unique<QtCompanionWindows>(dialog);
}

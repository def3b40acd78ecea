// The companion windows on Win32: the trend, Find module, the loop check and the panel as top-level
// windows owned by the dialog, the log's file from the common Save As dialog.
#include "CompanionWindows.h"

#include "ConfigDlg.h"
#include "Win32FindWindow.h"
#include "SaveFileDialog.h"
#include "Win32TrendWindow.h"
#include "Win32LoopCheckWindow.h"
#include "Win32PanelWindow.h"

namespace {

class Win32CompanionWindows : public CompanionWindows {
public:
    explicit Win32CompanionWindows(CConfigDlg& dialog) : m_dialog(dialog) {}

    void ShowTrend() override
    {
        if (!m_trend) m_trend = std::make_unique<Win32TrendWindow>(m_dialog);
        m_trend->Refresh();
        m_trend->Show();
    }
    void ShowFind() override
    {
        if (!m_find) m_find = std::make_unique<Win32FindWindow>(m_dialog);
        m_find->Show();
    }
    void ShowLoopCheck() override
    {
        if (!m_loop) m_loop = std::make_unique<Win32LoopCheckWindow>(m_dialog);
        m_loop->Show();
    }
    void ShowPanel() override
    {
        if (!m_panel) m_panel = std::make_unique<Win32PanelWindow>(m_dialog);
        m_panel->Show();
    }
    std::string AskLogPath() override
    {
        return AskSaveFile(m_dialog.GetSafeHwnd(), L"Log to CSV", L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0",
                           L"csv");
    }
    void Refresh() override
    {
        if (m_trend && m_trend->IsShown()) m_trend->Refresh();
    }
    TrendWindow* Trend() override { return m_trend.get(); }
    FindWindow* Find() override { return m_find.get(); }
    LoopCheckWindow* LoopCheck() override { return m_loop.get(); }
    PanelWindow* Panel() override { return m_panel.get(); }

private:
    CConfigDlg& m_dialog;
    // Destroyed before the dialog: a search that runs gives the port back to it.
    std::unique_ptr<Win32TrendWindow> m_trend;
    std::unique_ptr<Win32FindWindow> m_find;
    std::unique_ptr<Win32LoopCheckWindow> m_loop;
    std::unique_ptr<Win32PanelWindow> m_panel; // destroyed first: a run gives the port back
};

} // namespace

std::unique_ptr<CompanionWindows> MakeCompanionWindows(CConfigDlg& dialog)
{
    return std::make_unique<Win32CompanionWindows>(dialog);
}

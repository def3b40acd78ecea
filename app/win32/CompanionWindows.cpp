// The companion windows on Win32: the trend and Find module as top-level windows owned by the
// dialog, the log's file from the common Save As dialog.
#include "CompanionWindows.h"

#include "ConfigDlg.h"
#include "FindWindow.h"
#include "TextConversion.h"
#include "TrendWindow.h"

#include <commdlg.h>

namespace {

class Win32CompanionWindows : public CompanionWindows {
public:
    explicit Win32CompanionWindows(CConfigDlg& dialog) : m_dialog(dialog) {}

    void ShowTrend() override
    {
        if (!m_trend) m_trend = std::make_unique<TrendWindow>(m_dialog);
        m_trend->Refresh();
        m_trend->Show();
    }
    void ShowFind() override
    {
        if (!m_find) m_find = std::make_unique<FindWindow>(m_dialog);
        m_find->Show();
    }
    std::string AskLogPath() override
    {
        wchar_t path[MAX_PATH * 4] = L"";
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = m_dialog.GetSafeHwnd();
        ofn.lpstrFilter = L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0";
        ofn.lpstrFile = path;
        ofn.nMaxFile = sizeof path / sizeof path[0];
        ofn.lpstrTitle = L"Log to CSV";
        ofn.lpstrDefExt = L"csv";
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!::GetSaveFileNameW(&ofn)) return {};
        return Utf8FromWide(path);
    }
    void Refresh() override
    {
        if (m_trend && m_trend->IsShown()) m_trend->Refresh();
    }
    TrendWindow* Trend() override { return m_trend.get(); }
    FindWindow* Find() override { return m_find.get(); }

private:
    CConfigDlg& m_dialog;
    // Destroyed before the dialog: a search that runs gives the port back to it.
    std::unique_ptr<TrendWindow> m_trend;
    std::unique_ptr<FindWindow> m_find;
};

} // namespace

std::unique_ptr<CompanionWindows> MakeCompanionWindows(CConfigDlg& dialog)
{
    return std::make_unique<Win32CompanionWindows>(dialog);
}

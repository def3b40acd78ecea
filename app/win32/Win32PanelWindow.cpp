#include "Win32PanelWindow.h"

#include "ConfigDlg.h"
#include "SaveFileDialog.h"
#include "TextConversion.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

enum : int {
    IDC_OPEN_PLAN = 301,
    IDC_NEW_PLAN = 308,
    IDC_SAVE_PLAN = 309,
    IDC_CHECK_LINE = 302,
    IDC_NEXT = 303,
    IDC_CANCEL_RUN = 304,
    IDC_REPORT = 305,
    IDC_ANSWER_YES = 306,
    IDC_ANSWER_NO = 307,
    IDC_MODULES = 310,
    IDC_PANEL_MESSAGE = 311,
    IDC_FIRST_ID = 312,
    IDC_ID_TO = 313,
    IDC_LAST_ID = 314,
    IDC_OPEN_REPORT = 315,
};

constexpr UINT_PTR kSequenceTimer = 1;
// The timer armed for no time: posted rather than set.
constexpr UINT kTimerNow = WM_APP + 0x50;
constexpr int kMargin = 8;
constexpr int kRow = 22;

std::vector<int> IdsFrom(int first, int last)
{
    std::vector<int> ids;
    for (int id = std::max(first, 1); id <= std::min(last, 254); ++id) ids.push_back(id);
    return ids;
}

} // namespace

Win32PanelWindow::Win32PanelWindow(CConfigDlg& dialog) : PanelWindow(dialog)
{
    if (!CreateTopLevel(dialog.GetSafeHwnd(), "Panel", 1160, 360)) return;
    AddControl(L"BUTTON", "Open plan...", BS_PUSHBUTTON | WS_TABSTOP, IDC_OPEN_PLAN);
    AddControl(L"BUTTON", "New plan", BS_PUSHBUTTON | WS_TABSTOP, IDC_NEW_PLAN);
    AddControl(L"BUTTON", "Save plan...", BS_PUSHBUTTON | WS_TABSTOP, IDC_SAVE_PLAN);
    AddControl(L"BUTTON", "Check line", BS_PUSHBUTTON | WS_TABSTOP, IDC_CHECK_LINE);
    // The IDs Check line asks for modules the plan does not have.
    AddControl(L"EDIT", "1", ES_NUMBER | WS_TABSTOP, IDC_FIRST_ID, WS_EX_CLIENTEDGE);
    AddControl(L"STATIC", "to", SS_CENTER | SS_CENTERIMAGE, IDC_ID_TO);
    AddControl(L"EDIT", "254", ES_NUMBER | WS_TABSTOP, IDC_LAST_ID, WS_EX_CLIENTEDGE);
    AddControl(L"BUTTON", "Commission next", BS_PUSHBUTTON | WS_TABSTOP, IDC_NEXT);
    AddControl(L"BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDC_CANCEL_RUN);
    AddControl(L"BUTTON", "Panel report...", BS_PUSHBUTTON | WS_TABSTOP, IDC_REPORT);
    AddControl(L"BUTTON", "Open report", BS_PUSHBUTTON | WS_TABSTOP, IDC_OPEN_REPORT);
    HWND list = AddControl(WC_LISTVIEWW, "", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, IDC_MODULES,
                           WS_EX_CLIENTEDGE);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int col = 0; col < static_cast<int>(std::size(kPanelColumns)); ++col) {
        std::wstring head = WideFromUtf8(kPanelColumns[col]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = Scaled(col == 13 ? 220 : col == 6 ? 150 : col == 0 || col == 4 || col == 14 ? 100 : col >= 7 ? 85 : 55);
        column.pszText = head.data();
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&column));
    }
    AddControl(L"STATIC", "", SS_LEFT, IDC_PANEL_MESSAGE);
    AddControl(L"BUTTON", "Yes", BS_PUSHBUTTON | WS_TABSTOP, IDC_ANSWER_YES);
    AddControl(L"BUTTON", "No", BS_PUSHBUTTON | WS_TABSTOP, IDC_ANSWER_NO);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    Layout(Logical(client.right), Logical(client.bottom));
    Redraw();
}

Win32PanelWindow::~Win32PanelWindow()
{
    EndRun();
}

void Win32PanelWindow::Layout(int width, int height)
{
    const int inner = width - 2 * kMargin;
    const int buttons[] = {IDC_OPEN_PLAN, IDC_NEW_PLAN, IDC_SAVE_PLAN, IDC_CHECK_LINE};
    int x = kMargin;
    for (const int id : buttons) {
        Place(id, x, kMargin, 110, kRow + 2);
        x += 116;
    }
    Place(IDC_FIRST_ID, x, kMargin + 1, 44, kRow);
    Place(IDC_ID_TO, x + 46, kMargin + 1, 24, kRow);
    Place(IDC_LAST_ID, x + 72, kMargin + 1, 44, kRow);
    x += 130;
    for (const int id : {IDC_NEXT, IDC_CANCEL_RUN, IDC_REPORT, IDC_OPEN_REPORT}) {
        Place(id, x, kMargin, 120, kRow + 2);
        x += 126;
    }
    const int listTop = kMargin + kRow + 10;
    const int messageTop = height - kMargin - 2 * kRow;
    Place(IDC_MODULES, kMargin, listTop, inner, std::max(40, messageTop - kMargin - listTop));
    Place(IDC_PANEL_MESSAGE, kMargin, messageTop, inner - 150, 2 * kRow);
    Place(IDC_ANSWER_YES, width - kMargin - 140, messageTop, 64, kRow + 2);
    Place(IDC_ANSWER_NO, width - kMargin - 68, messageTop, 64, kRow + 2);
}

void Win32PanelWindow::CloseWindow()
{
    if (m_hWnd) ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void Win32PanelWindow::ArmTimer(int ms)
{
    // Each arming replaces the one before: a message posted for an earlier one is let pass.
    ++m_armed;
    if (ms <= 0) {
        // At once, as soon as the loop is free: a timer would wait its 10 ms at the least.
        ::KillTimer(m_hWnd, kSequenceTimer);
        ::PostMessageW(m_hWnd, kTimerNow, m_armed, 0);
        return;
    }
    // The system's timer would wait 10 ms at the least: the line's silences are shorter.
    ::KillTimer(m_hWnd, kSequenceTimer);
    m_timer.Arm(m_hWnd, kTimerNow, m_armed, ms);
}

void Win32PanelWindow::AskYesNo(const std::string&)
{
    // The question is the window's message; Yes and No show beside it (Redraw).
}

void Win32PanelWindow::Redraw()
{
    if (!m_hWnd) return;
    HWND list = Control(IDC_MODULES);
    const auto& rows = Rows();
    const int listed = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = listed; r > static_cast<int>(rows.size()); --r) ::SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(r - 1), 0);
    // Each cell set is a change the list view draws: while the table reads the line it is
    // redrawn ten times a second, and most of its 15 columns stay as they were.
    const size_t known = std::min({m_listed.size(), static_cast<size_t>(std::max(listed, 0)), rows.size()});
    m_listed.resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const PanelCells cells = CellsOf(rows[r]);
        if (static_cast<int>(r) >= listed) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(r);
            std::wstring first;
            item.pszText = first.data();
            ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        for (int col = 0; col < static_cast<int>(std::size(kPanelColumns)); ++col) {
            std::string& shown = m_listed[r][static_cast<size_t>(col)];
            if (r < known && shown == cells[static_cast<size_t>(col)]) continue;
            shown = cells[static_cast<size_t>(col)];
            std::wstring text = WideFromUtf8(shown);
            LVITEMW cell{};
            cell.iSubItem = col;
            cell.pszText = text.data();
            ::SendMessageW(list, LVM_SETITEMTEXTW, r, reinterpret_cast<LPARAM>(&cell));
        }
    }
    // The rest likewise only when it changes.
    HWND message = Control(IDC_PANEL_MESSAGE);
    if (WindowTextOf(message) != Message()) ::SetWindowTextW(message, WideFromUtf8(Message()).c_str());
    const auto enable = [this](int id, bool on) {
        HWND control = Control(id);
        if ((::IsWindowEnabled(control) != FALSE) != on) ::EnableWindow(control, on);
    };
    const auto show = [this](int id, bool on) {
        HWND control = Control(id);
        // Its own style, not IsWindowVisible: that is false for every control of a hidden window.
        const bool shown = (::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
        if (shown != on) ::ShowWindow(control, on ? SW_SHOW : SW_HIDE);
    };
    const bool running = Running();
    const bool plan = !PlanPath().empty();
    enable(IDC_OPEN_PLAN, !running);
    enable(IDC_NEW_PLAN, !running);
    enable(IDC_SAVE_PLAN, !running && !rows.empty());
    enable(IDC_CHECK_LINE, !running && plan);
    enable(IDC_NEXT, !running && plan);
    enable(IDC_CANCEL_RUN, running);
    enable(IDC_REPORT, !running && plan);
    enable(IDC_OPEN_REPORT, !ReportPath().empty());
    show(IDC_ANSWER_YES, AwaitsAnswer());
    show(IDC_ANSWER_NO, AwaitsAnswer());
}

LRESULT Win32PanelWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        Layout(Logical(LOWORD(lParam)), Logical(HIWORD(lParam)));
        return 0;
    case WM_TIMER:
        if (wParam != kSequenceTimer) break;
        ::KillTimer(m_hWnd, kSequenceTimer);
        TimerFired();
        return 0;
    case kTimerNow:
        if (wParam == m_armed) TimerFired();
        return 0;
    case WM_CLOSE:
        // Closing gives the port back as it was.
        Cancel();
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) break;
        switch (LOWORD(wParam)) {
        case IDC_OPEN_PLAN: {
            const std::string path = AskOpenFile(m_hWnd, L"Open plan", L"Plans (*.csv)\0*.csv\0All files (*.*)\0*.*\0");
            if (!path.empty()) OpenPlan(path);
            return 0;
        }
        case IDC_NEW_PLAN: NewPlan(); return 0;
        case IDC_SAVE_PLAN: {
            const std::string path = AskSaveFile(m_hWnd, L"Save plan", L"Plans (*.csv)\0*.csv\0", L"csv", PlanPath());
            if (!path.empty()) SavePlan(path);
            return 0;
        }
        case IDC_CHECK_LINE:
            CheckLine(IdsFrom(std::atoi(WindowTextOf(Control(IDC_FIRST_ID)).c_str()),
                              std::atoi(WindowTextOf(Control(IDC_LAST_ID)).c_str())));
            return 0;
        case IDC_NEXT: CommissionNext(); return 0;
        case IDC_CANCEL_RUN: Cancel(); return 0;
        case IDC_REPORT: WriteReport(); return 0;
        case IDC_OPEN_REPORT: OpenReport(); return 0;
        case IDC_ANSWER_YES: Answer(true); return 0;
        case IDC_ANSWER_NO: Answer(false); return 0;
        default: break;
        }
        break;
    default: break;
    }
    return CompanionWindow::HandleMessage(message, wParam, lParam);
}

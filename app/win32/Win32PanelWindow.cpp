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

// Asks for the cells from row `top` to `bottom`, column `left` to `right`, to be drawn again:
// one rectangle around them (column 0's bounds are its whole row, so a band that starts or
// ends there is wider than needed, never narrower).
void InvalidateCells(HWND list, int top, int bottom, int left, int right)
{
    RECT first{LVIR_BOUNDS, left, 0, 0}, last{LVIR_BOUNDS, right, 0, 0};
    const bool placed = ::SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&first)) &&
                        ::SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(bottom), reinterpret_cast<LPARAM>(&last));
    const RECT band{std::min(first.left, last.left), first.top, std::max(first.right, last.right), last.bottom};
    ::InvalidateRect(list, placed ? &band : nullptr, FALSE);
}

// The row the list's type-ahead asks for (LVN_ODFINDITEM): the next from the start whose tag
// begins with the keys typed (a list of its own texts finds that itself), or -1.
LRESULT FindRow(const std::vector<PanelCells>& listed, const NMLVFINDITEMW& find)
{
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || listed.empty()) return -1;
    const std::wstring typed = find.lvfi.psz;
    const size_t count = listed.size();
    const size_t start = find.iStart >= 0 ? static_cast<size_t>(find.iStart) % count : 0;
    for (size_t k = 0; k < count; ++k) {
        const size_t row = (start + k) % count;
        if (row < start && !(find.lvfi.flags & LVFI_WRAP)) break;
        const std::wstring tag = WideFromUtf8(listed[row][0]);
        const bool whole = !(find.lvfi.flags & LVFI_PARTIAL);
        if (tag.size() < typed.size() || (whole && tag.size() != typed.size())) continue;
        if (::CompareStringOrdinal(tag.c_str(), static_cast<int>(typed.size()), typed.c_str(), static_cast<int>(typed.size()), TRUE) == CSTR_EQUAL)
            return static_cast<LRESULT>(row);
    }
    return -1;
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
    // The list holds no texts of its own: it asks for a cell as it draws it (LVN_GETDISPINFO).
    HWND list = AddControl(WC_LISTVIEWW, "", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_TABSTOP,
                           IDC_MODULES, WS_EX_CLIENTEDGE);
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
    // While the table reads the line it is redrawn ten times a second, and a few of its
    // columns change: the cells are kept here and only the band of rows and columns that
    // changed is drawn again, with one request to the window system (a cell set in a list
    // of its own texts asks for its own drawing, under Wine 0.1 ms apiece).
    if (m_listed.size() != rows.size()) {
        ::SendMessageW(list, LVM_SETITEMCOUNT, rows.size(), LVSICF_NOSCROLL);
        m_listed.assign(rows.size(), PanelCells{});
        ::InvalidateRect(list, nullptr, FALSE);
    }
    int top = -1, bottom = -1, left = -1, right = -1;
    for (size_t r = 0; r < rows.size(); ++r) {
        PanelCells cells = CellsOf(rows[r]);
        for (size_t col = 0; col < cells.size(); ++col) {
            if (cells[col] == m_listed[r][col]) continue;
            if (top < 0) top = static_cast<int>(r);
            bottom = static_cast<int>(r);
            left = left < 0 ? static_cast<int>(col) : std::min(left, static_cast<int>(col));
            right = std::max(right, static_cast<int>(col));
        }
        m_listed[r] = std::move(cells);
    }
    if (top >= 0) InvalidateCells(list, top, bottom, left, right);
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
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_MODULES && header->code == LVN_ODFINDITEMW)
            return FindRow(m_listed, *reinterpret_cast<const NMLVFINDITEMW*>(lParam));
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
        if (info->hdr.idFrom != IDC_MODULES || info->hdr.code != LVN_GETDISPINFOW) break;
        LVITEMW& item = info->item;
        const size_t row = static_cast<size_t>(item.iItem), col = static_cast<size_t>(item.iSubItem);
        if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return 0;
        const std::wstring text = row < m_listed.size() && col < m_listed[row].size() ? WideFromUtf8(m_listed[row][col]) : L"";
        const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
        std::copy_n(text.c_str(), length, item.pszText);
        item.pszText[length] = L'\0';
        return 0;
    }
    default: break;
    }
    return CompanionWindow::HandleMessage(message, wParam, lParam);
}

/*
 * Lets the user set up a module search, and shows its progress and the modules found. The
 * constructor builds the controls, lays them out and calls Redraw, which brings the window in line
 * with the state of Search(). Choices and ShowChoices carry the settings from the controls to a
 * SearchChoices and back. Time-outs come from a timer thread as posted, numbered messages, and
 * HandleMessage passes on only the one whose number is still current. Redraw appends just the rows
 * not yet listed, so the list and m_listed must be cleared together, as ClearFound does.
 */
#include "Win32FindWindow.h"

#include "ConfigDlg.h"
#include "ModuleSelections.h"
#include "SearchView.h"
#include "TextConversion.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The baud and parity boxes are reached as IDC_BAUD0 + i and IDC_PARITY0 + i, so their IDs must
// stay consecutive: 201 to 208 and 211 to 213 are taken.
enum : int {
    IDC_BAUD_GROUP = 200,
    IDC_BAUD0 = 201, // ..208, in the module's table order
    IDC_PARITY_GROUP = 210,
    IDC_PARITY0 = 211, // ..213
    IDC_ID_GROUP = 220,
    IDC_FIRST_ID = 221,
    IDC_LAST_ID = 222,
    IDC_MODEL = 223,
    IDC_ID_TO = 224,
    IDC_MODEL_GROUP = 225,
    IDC_PROGRESS = 230,
    IDC_STATE = 231,
    IDC_FOUND = 232,
    IDC_FIND = 241,
    IDC_CANCEL = 242,
    IDC_USE = 243,
};

constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT kTimedOut = WM_APP + 0x51; // the precise timer's message: wParam its arming
constexpr int kMargin = 8;
constexpr int kRow = 22;

} // namespace

Win32FindWindow::Win32FindWindow(CConfigDlg& dialog) : DialogSearch(dialog)
{
    // Without a window no controls are made and m_hWnd stays null, which Redraw and StopTimer test
    // for.
    if (!CreateTopLevel(dialog.GetSafeHwnd(), "Find module", 700, 420)) return;
    AddControl(L"BUTTON", "Baud rates", BS_GROUPBOX, IDC_BAUD_GROUP);
    // Box i stands for entry i of MODULE_BAUD_RATES, and Choices stores its state at the same
    // index.
    for (int i = 0; i < 8; ++i)
        Check(AddControl(L"BUTTON", std::to_string(MODULE_BAUD_RATES[i]), BS_AUTOCHECKBOX | WS_TABSTOP, IDC_BAUD0 + i), true);
    AddControl(L"BUTTON", "Parities", BS_GROUPBOX, IDC_PARITY_GROUP);
    for (int i = 0; i < 3; ++i)
        Check(AddControl(L"BUTTON", kSearchParityNames[i], BS_AUTOCHECKBOX | WS_TABSTOP, IDC_PARITY0 + i), true);
    AddControl(L"BUTTON", "IDs", BS_GROUPBOX, IDC_ID_GROUP);
    AddControl(L"EDIT", "1", ES_NUMBER | WS_TABSTOP, IDC_FIRST_ID, WS_EX_CLIENTEDGE);
    AddControl(L"STATIC", "to", SS_CENTER | SS_CENTERIMAGE, IDC_ID_TO);
    AddControl(L"EDIT", "254", ES_NUMBER | WS_TABSTOP, IDC_LAST_ID, WS_EX_CLIENTEDGE);
    AddControl(L"BUTTON", "Model", BS_GROUPBOX, IDC_MODEL_GROUP);
    HWND models = AddControl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, IDC_MODEL);
    for (const char* model : kSearchModels)
        ::SendMessageW(models, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(model).c_str()));
    ::SendMessageW(models, CB_SETCURSEL, 0, 0);
    AddControl(PROGRESS_CLASSW, "", 0, IDC_PROGRESS);
    AddControl(L"STATIC", "", SS_LEFT, IDC_STATE);
    HWND list = AddControl(WC_LISTVIEWW, "", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, IDC_FOUND,
                           WS_EX_CLIENTEDGE);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int col = 0; col < 5; ++col) {
        // A named copy, because the column structure takes a pointer to writable text that must
        // live until the message returns.
        std::wstring head = WideFromUtf8(kSearchColumns[col]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        // The list view takes widths in the window's own pixels, so they are scaled here: 130 at
        // 144 DPI gives 195.
        column.cx = Scaled(col == 3 ? 130 : 90);
        column.pszText = head.data();
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&column));
    }
    AddControl(L"BUTTON", "Find", BS_PUSHBUTTON | WS_TABSTOP, IDC_FIND);
    AddControl(L"BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDC_CANCEL);
    AddControl(L"BUTTON", "Use", BS_PUSHBUTTON | WS_TABSTOP, IDC_USE);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Layout works in pixels at 96 DPI and Place scales them up, so the client size is first taken
    // back: 1050 at 144 DPI is 700.
    Layout(Logical(client.right), Logical(client.bottom));
    Redraw();
}

Win32FindWindow::~Win32FindWindow()
{
    // Called here, while this class's overrides and timer still exist; from a base destructor a
    // virtual call would no longer reach them.
    EndSearch();
}

void Win32FindWindow::Layout(int width, int height)
{
    const int inner = width - 2 * kMargin;
    Place(IDC_BAUD_GROUP, kMargin, kMargin, inner, 2 * kRow + 4);
    // The boxes share the width in equal steps: at a width of 700, inner is 684 and (684 - 20) / 8
    // sets them 83 apart, each 76 wide.
    for (int i = 0; i < 8; ++i) Place(IDC_BAUD0 + i, kMargin + 10 + i * ((inner - 20) / 8), kMargin + kRow - 4, 76, kRow - 2);
    const int y = kMargin + 2 * kRow + 12;
    Place(IDC_PARITY_GROUP, kMargin, y, 230, 2 * kRow + 4);
    for (int i = 0; i < 3; ++i) Place(IDC_PARITY0 + i, kMargin + 10 + i * 72, y + kRow - 4, 68, kRow - 2);
    Place(IDC_ID_GROUP, kMargin + 240, y, 200, 2 * kRow + 4);
    Place(IDC_FIRST_ID, kMargin + 250, y + kRow - 4, 70, kRow - 2);
    Place(IDC_ID_TO, kMargin + 322, y + kRow - 4, 36, kRow - 2);
    Place(IDC_LAST_ID, kMargin + 360, y + kRow - 4, 70, kRow - 2);
    Place(IDC_MODEL_GROUP, kMargin + 450, y, inner - 450, 2 * kRow + 4);
    // For a drop-down list the height includes the opened list, not just the closed field.
    Place(IDC_MODEL, kMargin + 460, y + kRow - 4, inner - 470, 200);
    const int progressTop = y + 2 * kRow + 12;
    Place(IDC_PROGRESS, kMargin, progressTop, inner, 18);
    Place(IDC_STATE, kMargin, progressTop + 22, inner, kRow - 4);
    const int listTop = progressTop + 22 + kRow;
    const int buttonsTop = height - kMargin - kRow - 2;
    // At a height of 420 the list starts at 164 and the buttons at 388, which leaves it 216. The
    // floor of 40 keeps the height from turning negative in a low window.
    Place(IDC_FOUND, kMargin, listTop, inner, std::max(40, buttonsTop - kMargin - listTop));
    Place(IDC_FIND, kMargin, buttonsTop, 80, kRow + 2);
    Place(IDC_CANCEL, kMargin + 88, buttonsTop, 80, kRow + 2);
    Place(IDC_USE, width - kMargin - 80, buttonsTop, 80, kRow + 2);
}

int Win32FindWindow::IdOf(int control) const
{
    // An empty field reads as 0, and Choices hands that on as it is.
    return std::atoi(WindowTextOf(Control(control)).c_str());
}

SearchChoices Win32FindWindow::Choices() const
{
    SearchChoices c;
    for (size_t i = 0; i < c.bauds.size(); ++i) c.bauds[i] = Checked(Control(IDC_BAUD0 + static_cast<int>(i)));
    for (size_t i = 0; i < c.parities.size(); ++i) c.parities[i] = Checked(Control(IDC_PARITY0 + static_cast<int>(i)));
    c.firstId = IdOf(IDC_FIRST_ID);
    c.lastId = IdOf(IDC_LAST_ID);
    c.modelIndex = static_cast<int>(::SendMessageW(Control(IDC_MODEL), CB_GETCURSEL, 0, 0));
    return c;
}

void Win32FindWindow::ShowChoices(const SearchChoices& c)
{
    for (size_t i = 0; i < c.bauds.size(); ++i) Check(Control(IDC_BAUD0 + static_cast<int>(i)), c.bauds[i]);
    for (size_t i = 0; i < c.parities.size(); ++i) Check(Control(IDC_PARITY0 + static_cast<int>(i)), c.parities[i]);
    ::SetWindowTextW(Control(IDC_FIRST_ID), std::to_wstring(c.firstId).c_str());
    ::SetWindowTextW(Control(IDC_LAST_ID), std::to_wstring(c.lastId).c_str());
    ::SendMessageW(Control(IDC_MODEL), CB_SETCURSEL, static_cast<WPARAM>(c.modelIndex), 0);
}

void Win32FindWindow::ClearFound()
{
    ::SendMessageW(Control(IDC_FOUND), LVM_DELETEALLITEMS, 0, 0);
    // Redraw then lists the finds from the first one again.
    m_listed = 0;
}

void Win32FindWindow::ShowState(const std::string& text)
{
    ::SetWindowTextW(Control(IDC_STATE), WideFromUtf8(text).c_str());
}

std::string Win32FindWindow::StateText() const
{
    return WindowTextOf(Control(IDC_STATE));
}

int Win32FindWindow::Rows() const
{
    return static_cast<int>(::SendMessageW(Control(IDC_FOUND), LVM_GETITEMCOUNT, 0, 0));
}

// Each arming takes a new number, sent as the message's wParam, so one still queued from an
// earlier arming no longer matches m_armed. A wait of 0 or less becomes 1 ms.
void Win32FindWindow::ArmTimer(int ms)
{
    // The system's timer would wait 10 ms at the least: a search's waits at 115200 are shorter.
    m_timer.Arm(m_hWnd, kTimedOut, ++m_armed, std::max(ms, 1));
}

void Win32FindWindow::StopTimer()
{
    ++m_armed; // a message already posted for the arming before is let pass
    m_timer.Cancel();
    if (m_hWnd) ::KillTimer(m_hWnd, kTimeoutTimer);
}

void Win32FindWindow::Redraw()
{
    if (!m_hWnd) return;
    HWND list = Control(IDC_FOUND);
    const auto& found = Search().Found();
    // Rows already there are left alone, which keeps the user's selection: with 3 listed and 5
    // found, only finds 3 and 4 are added.
    for (; m_listed < found.size(); ++m_listed) {
        const auto cells = FoundModuleCells(found[m_listed]);
        std::wstring first = WideFromUtf8(cells[0]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(m_listed);
        item.pszText = first.data();
        // The first cell creates the row; the other four can be set only once it exists, at the
        // index the list view returns.
        const int row = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        for (int col = 1; col < 5; ++col) {
            std::wstring text = WideFromUtf8(cells[static_cast<size_t>(col)]);
            LVITEMW cell{};
            cell.iSubItem = col;
            cell.pszText = text.data();
            ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        }
    }
    // At least 1, so that the bar has a range above zero even when the total is 0.
    const size_t total = std::max<size_t>(Search().Total(), 1);
    ::SendMessageW(Control(IDC_PROGRESS), PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
    ::SendMessageW(Control(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(Search().Done()), 0);
    ::SetWindowTextW(Control(IDC_STATE), WideFromUtf8(SearchStateText(Search())).c_str());
    // All three buttons are set from the search's state on each redraw, so no other code here
    // needs to track them.
    const SearchButtons buttons = SearchButtonsOf(Search());
    ::EnableWindow(Control(IDC_FIND), buttons.find);
    ::EnableWindow(Control(IDC_CANCEL), buttons.cancel);
    ::EnableWindow(Control(IDC_USE), buttons.use);
}

LRESULT Win32FindWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // The new client size comes in the window's own pixels. DpiChanged sends this message too,
        // so a new scale is laid out by the same path.
        Layout(Logical(LOWORD(lParam)), Logical(HIWORD(lParam)));
        return 0;
    case WM_TIMER:
        if (wParam != kTimeoutTimer) break;
        ::KillTimer(m_hWnd, kTimeoutTimer);
        Search().TimedOut();
        return 0;
    case kTimedOut:
        // Another number belongs to a wait since replaced or stopped. Because the message was
        // posted, TimedOut runs on the window's thread and not on the timer's.
        if (wParam == m_armed) Search().TimedOut();
        return 0;
    case WM_COMMAND:
        // Edit fields and the model list report through WM_COMMAND as well; only clicks are of
        // interest here.
        if (HIWORD(wParam) != BN_CLICKED) break;
        switch (LOWORD(wParam)) {
        case IDC_FIND: StartSearch(); return 0;
        case IDC_CANCEL: Search().Cancel(); return 0;
        case IDC_USE: {
            // The search for a selected row starts before the first one, hence -1. The answer is
            // also -1 when none is selected, and SearchRowToUse gets it with the row count to
            // decide.
            const int selected = static_cast<int>(
                ::SendMessageW(Control(IDC_FOUND), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
            UseFound(SearchRowToUse(selected, Rows()));
            return 0;
        }
        default: break;
        }
        break;
    default: break;
    }
    // The base class must see the rest: it hides the window on WM_CLOSE and handles a change of
    // DPI.
    return CompanionWindow::HandleMessage(message, wParam, lParam);
}

// Control wrappers on Windows: the controls' own messages.
#include "Wnd.h"

#include "DataAreaText.h"
#include "ListMemo.h"
#include "TextConversion.h"
#include "ToolTips.h"

#include <commctrl.h>

#include <map>
#include <vector>

namespace {

// The texts behind the tooltips, by control; an entry's tooltip shows while it is selected.
std::map<HWND, std::string> g_toolTips;
// The inner key is the entry's zero-based index, as CB_GETCURSEL gives it.
std::map<HWND, std::map<int, std::string>> g_itemToolTips;

// Controls under the same root window share one tooltip window, made on first use and owned by
// that root.
HWND ToolTipWindowFor(HWND control)
{
    static std::map<HWND, HWND> perDialog;
    HWND dialog = ::GetAncestor(control, GA_ROOT);
    HWND& tip = perDialog[dialog];
    // An owned tooltip is destroyed with its dialog while its map entry stays, so a kept handle is
    // checked before use.
    if (!tip || !::IsWindow(tip)) {
        tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 480);
    }
    return tip;
}

void ShowToolTipText(HWND control, const std::string& text)
{
    HWND tip = ToolTipWindowFor(control);
    if (!tip) return;
    std::wstring wide = WideFromUtf8(text);
    TTTOOLINFOW info{};
    // The V2 size leaves out the structure's last field; common controls before version 6 refuse
    // the full size.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND makes uId the control's handle instead of a number, and TTF_SUBCLASS lets the
    // tooltip watch the control's mouse messages itself, so no message loop has to relay them.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = ::GetParent(control);
    info.uId = reinterpret_cast<UINT_PTR>(control);
    info.lpszText = wide.data();
    // Adding a tool that is there already fails and changes nothing; the update sets the text.
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    ::SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

} // namespace

// Works only for lists with entry tooltips; others keep the text that SetToolTip gave them.
void RefreshComboToolTip(HWND combo)
{
    const auto items = g_itemToolTips.find(combo);
    if (items == g_itemToolTips.end()) return;
    const int index = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    const auto it = items->second.find(index);
    // With texts for entries 0 and 2, selecting 1 falls back to the list's own text, as does no
    // selection (CB_ERR, -1).
    const std::string text = it != items->second.end() ? it->second : g_toolTips[combo];
    ShowToolTipText(combo, text);
}

void CWnd::SetWindowText(const std::string& text)
{
    if (!m_hWnd) return;
    // A data area takes its text through its own writer, without the comparison below.
    if (IsDataArea(m_hWnd))
        WriteDataAreaText(m_hWnd, text);
    else if (WindowTextOf(m_hWnd) != text) // an unchanged text is not set again (no flicker)
        ::SetWindowTextW(m_hWnd, WideFromUtf8(text).c_str());
}

void CWnd::FocusWithTextSelected()
{
    if (!m_hWnd) return;
    ::SetFocus(m_hWnd);
    ::SendMessageW(m_hWnd, EM_SETSEL, 0, -1);
}

std::string CWnd::GetWindowText() const
{
    return WindowTextOf(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    return m_hWnd ? ::EnableWindow(m_hWnd, enable) : FALSE;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_hWnd && ::IsWindowEnabled(m_hWnd) ? TRUE : FALSE;
}

void CWnd::SetToolTip(const std::string& text)
{
    if (!m_hWnd) return;
    g_toolTips[m_hWnd] = text;
    ShowToolTipText(m_hWnd, text);
}

// Looks in the same order as RefreshComboToolTip: the selected entry's text, then the control's
// own, then empty.
std::string CWnd::GetToolTip() const
{
    if (!m_hWnd) return {};
    const auto items = g_itemToolTips.find(m_hWnd);
    if (items != g_itemToolTips.end()) {
        const int index = static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
        if (const auto it = items->second.find(index); it != items->second.end()) return it->second;
    }
    const auto it = g_toolTips.find(m_hWnd);
    return it == g_toolTips.end() ? std::string() : it->second;
}

int CComboBox::AddString(const std::string& text)
{
    if (!m_hWnd) return CB_ERR;
    return static_cast<int>(
        ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str())));
}

int CComboBox::GetCount() const
{
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)) : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    if (!m_hWnd) return CB_ERR;
    ListMemo* memo = MemoOfList(m_hWnd);
    // A remembered -1 is a valid answer too (nothing selected), hence the separate flag.
    if (memo && memo->indexKnown) return memo->index;
    const int index = static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL is among the messages that OnlyAsks names, so the question above does not
    // itself clear the memo.
    if (memo) {
        memo->index = index;
        memo->indexKnown = true;
    }
    return index;
}

int CComboBox::SetCurSel(int index)
{
    if (!m_hWnd) return CB_ERR;
    // On a watched list this message passes through Watch, which forgets the old index. Passing -1
    // clears the selection, and the control then returns CB_ERR although nothing failed.
    const int result = static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0));
    // CB_SETCURSEL sends no selection notification, so the tooltip is brought up to date here.
    RefreshComboToolTip(m_hWnd);
    return result;
}

void CComboBox::GetLBText(int index, std::string& text) const
{
    text = GetLBText(index);
}

std::string CComboBox::GetLBText(int index) const
{
    if (!m_hWnd || index < 0 || index >= GetCount()) return {};
    const LRESULT length = ::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    // The length leaves out the terminating null that CB_GETLBTEXT also writes: a text of 5 units
    // needs a buffer of 6, cut back to 5 afterwards.
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide.data()));
    wide.resize(static_cast<size_t>(length));
    return Utf8FromWide(wide);
}

void CComboBox::SetItemToolTip(int index, const std::string& text)
{
    if (!m_hWnd) return;
    // An empty text still counts as the entry's own and hides the list's tooltip while that entry
    // is selected.
    g_itemToolTips[m_hWnd][index] = text;
    RefreshComboToolTip(m_hWnd);
}

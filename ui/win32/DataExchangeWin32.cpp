// Data exchange on Windows, over the controls' own messages. A data area (a multi-line edit)
// is compared with its member by length and its first and last bytes, and appended to at its
// end, so the cost of an exchange does not grow with what the area holds.
#include "Dialog.h"

#include "DataAreaText.h"
#include "TextConversion.h"
#include "WinApp.h"

#include <map>

namespace {

// A data area keeps the newest 4 MiB of its text; beyond that the oldest whole lines go, down
// to 3.5 MiB, from the area and the member alike.
constexpr size_t kAreaLimit = 4u << 20;
constexpr size_t kAreaTrimTo = kAreaLimit - (kAreaLimit >> 3);
constexpr size_t kCompareWindow = 64;

// What the program last wrote to each data area; the user's edits show in EM_GETMODIFY.
std::map<HWND, std::string>& HeldTexts()
{
    static std::map<HWND, std::string> held;
    return held;
}

bool BeginsWithHeld(const std::string& value, const std::string& held)
{
    if (value.size() < held.size()) return false;
    const size_t head = std::min(held.size(), kCompareWindow);
    if (value.compare(0, head, held, 0, head) != 0) return false;
    const size_t tail = std::min(held.size(), kCompareWindow);
    return value.compare(held.size() - tail, tail, held, held.size() - tail, tail) == 0;
}

// The area's text as the program knows it, taking the user's edits in first.
std::string& AreaText(HWND area)
{
    std::string& held = HeldTexts()[area];
    if (::SendMessageW(area, EM_GETMODIFY, 0, 0)) {
        held = WindowTextOf(area);
        ::SendMessageW(area, EM_SETMODIFY, FALSE, 0);
    }
    return held;
}

void WriteArea(HWND area, std::string& held, const std::string& value)
{
    ::SendMessageW(area, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    if (BeginsWithHeld(value, held)) {
        const std::wstring tail = WideFromUtf8(value.substr(held.size()));
        const int end = ::GetWindowTextLengthW(area);
        ::SendMessageW(area, EM_SETSEL, end, end);
        ::SendMessageW(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(tail.c_str()));
    } else {
        ::SetWindowTextW(area, WideFromUtf8(value).c_str());
    }
    held = value;
    ::SendMessageW(area, EM_SETMODIFY, FALSE, 0);
}

// Drops the oldest whole lines of an area beyond its limit; returns the bytes dropped.
size_t TrimArea(HWND area, std::string& held)
{
    if (held.size() <= kAreaLimit) return 0;
    size_t cut = held.size() - kAreaTrimTo;
    const size_t lineEnd = held.find('\n', cut);
    cut = lineEnd == std::string::npos ? cut : lineEnd + 1;
    held.erase(0, cut);
    ::SetWindowTextW(area, WideFromUtf8(held).c_str());
    ::SendMessageW(area, EM_SETMODIFY, FALSE, 0);
    return cut;
}

void SetTextIfChanged(HWND control, const std::string& text)
{
    if (WindowTextOf(control) != text) ::SetWindowTextW(control, WideFromUtf8(text).c_str());
}

} // namespace

bool IsDataArea(HWND control)
{
    wchar_t cls[16] = {};
    ::GetClassNameW(control, cls, 16);
    return _wcsicmp(cls, L"Edit") == 0 && (::GetWindowLongPtrW(control, GWL_STYLE) & ES_MULTILINE);
}

void WriteDataAreaText(HWND area, const std::string& value)
{
    std::string& held = AreaText(area);
    WriteArea(area, held, value);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (pDX->Failed() || control.IsAttached()) return;
    control.Attach(pDX->m_pDlgWnd->Control(id));
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    if (pDX->Failed()) return;
    HWND control = pDX->m_pDlgWnd->Control(id);
    if (!control) return;
    if (IsDataArea(control)) {
        std::string& held = AreaText(control);
        if (pDX->m_bSaveAndValidate) {
            TrimArea(control, held);
            if (value.size() != held.size() || !BeginsWithHeld(value, held)) value = held;
        } else {
            if (value.size() != held.size() || !BeginsWithHeld(value, held)) WriteArea(control, held, value);
            if (const size_t dropped = TrimArea(control, held)) value.erase(0, dropped);
        }
        return;
    }
    if (pDX->m_bSaveAndValidate)
        value = WindowTextOf(control);
    else
        SetTextIfChanged(control, value);
}

void DDX_Text(CDataExchange* pDX, int id, float& value)
{
    if (pDX->Failed()) return;
    HWND edit = pDX->m_pDlgWnd->Control(id);
    if (!edit) return;
    if (!pDX->m_bSaveAndValidate) {
        SetTextIfChanged(edit, FormatFloatForDisplay(value));
        return;
    }
    CDialog::ExchangeCache& cache = pDX->m_pDlgWnd->CacheOf(id);
    if (cache.valid) {
        value = cache.number;
        return;
    }
    float parsed = 0;
    if (ParseFloatText(WindowTextOf(edit), parsed)) {
        value = parsed;
        cache.number = parsed;
        cache.valid = true;
        return;
    }
    AfxMessageBox(AFX_IDP_PARSE_REAL);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    pDX->Fail();
}

void DDX_CBString(CDataExchange* pDX, int id, std::string& value)
{
    if (pDX->Failed()) return;
    HWND combo = pDX->m_pDlgWnd->Control(id);
    if (!combo) return;
    CComboBox list;
    list.Attach(combo);
    if (pDX->m_bSaveAndValidate) {
        // Two messages, whatever the list holds: no cache that a selection set by the program
        // (which sends no notification) could leave stale.
        const int index = list.GetCurSel();
        value = index >= 0 ? list.GetLBText(index) : std::string();
        return;
    }
    if (value.empty()) return;
    // The first entry from the top that begins with the value, ignoring case.
    const std::wstring wide = WideFromUtf8(value);
    ::SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
}

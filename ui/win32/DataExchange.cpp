// Data exchange on Windows, over the controls' own messages; data areas through their records
// (DataAreaText.h), so the cost of an exchange does not grow with what an area holds.
#include "Dialog.h"

#include "DataAreaText.h"
#include "ListMemo.h"
#include "TextConversion.h"
#include "WinApp.h"

namespace {

void SetTextIfChanged(HWND control, const std::string& text)
{
    if (WindowTextOf(control) != text) ::SetWindowTextW(control, WideFromUtf8(text).c_str());
}

} // namespace

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    if (pDX->Failed()) return;
    HWND control = pDX->m_pDlgWnd->Control(id);
    if (!control) return;
    if (IsDataArea(control)) {
        if (pDX->m_bSaveAndValidate) {
            TrimDataArea(control);
            if (!DataAreaHolds(control, value)) value = DataAreaText(control);
        } else {
            if (!DataAreaHolds(control, value)) WriteDataAreaText(control, value);
            if (const size_t dropped = TrimDataArea(control)) value.erase(0, dropped);
        }
        DataAreaAgreed(control);
        return;
    }
    if (pDX->m_bSaveAndValidate)
        value = WindowTextOf(control);
    else
        SetTextIfChanged(control, value);
}

void DDX_CBString(CDataExchange* pDX, int id, std::string& value)
{
    if (pDX->Failed()) return;
    HWND combo = pDX->m_pDlgWnd->Control(id);
    if (!combo) return;
    CComboBox list;
    list.Attach(combo);
    if (pDX->m_bSaveAndValidate) {
        // The list's memo is right until a message that may change the list reaches it, a
        // selection the program sets by message (which notifies nobody) included.
        ListMemo* memo = MemoOfList(combo);
        if (memo && memo->textKnown) {
            value = memo->text;
            return;
        }
        const int index = list.GetCurSel();
        value = index >= 0 ? list.GetLBText(index) : std::string();
        if (memo) {
            memo->text = value;
            memo->textKnown = true;
        }
        return;
    }
    if (value.empty()) return;
    // The first entry from the top that begins with the value, ignoring case. Selected again,
    // the list would redraw itself for nothing (in Wine more than a millisecond for each list),
    // and every message to a watched list costs a look-up of its watch: a list that nothing
    // changed since it was selected by this value is left alone without asking it.
    ListMemo* memo = MemoOfList(combo);
    if (memo && memo->selectedByKnown && memo->selectedBy == value) return;
    const std::wstring wide = WideFromUtf8(value);
    const LRESULT found = ::SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
    if (found == CB_ERR || found != ::SendMessageW(combo, CB_GETCURSEL, 0, 0))
        ::SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
    if (memo && found != CB_ERR) {
        memo->selectedBy = value;
        memo->selectedByKnown = true;
    }
}

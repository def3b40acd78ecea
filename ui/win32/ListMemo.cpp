#include "ListMemo.h"

#include <commctrl.h>

namespace {

constexpr UINT_PTR kWatchId = 0x564C;

// Messages that only ask a list; every other one may change what it holds or shows.
bool OnlyAsks(UINT message)
{
    switch (message) {
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_GETFONT:
    case WM_GETDLGCODE:
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case WM_NCHITTEST:
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_TIMER:
    case CB_GETCURSEL:
    case CB_GETCOUNT:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN:
    case CB_GETITEMDATA:
    case CB_GETDROPPEDSTATE:
    case CB_GETDROPPEDCONTROLRECT:
    case CB_GETITEMHEIGHT: return true;
    default: return false;
    }
}

LRESULT CALLBACK Watch(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* memo = reinterpret_cast<ListMemo*>(data);
    if (!OnlyAsks(message)) {
        memo->indexKnown = false;
        memo->textKnown = false;
        memo->selectedByKnown = false;
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(list, Watch, kWatchId);
        ::SetWindowLongPtrW(list, GWLP_USERDATA, 0);
        delete memo;
    }
    return ::DefSubclassProc(list, message, wParam, lParam);
}

} // namespace

ListMemo* MemoOfList(HWND list)
{
    if (!list) return nullptr;
    if (auto* memo = reinterpret_cast<ListMemo*>(::GetWindowLongPtrW(list, GWLP_USERDATA))) return memo;
    auto* memo = new ListMemo;
    // Without the subclass nothing would clear the flags, so an unwatched memo is dropped.
    if (!::SetWindowSubclass(list, Watch, kWatchId, reinterpret_cast<DWORD_PTR>(memo))) {
        delete memo;
        return nullptr;
    }
    ::SetWindowLongPtrW(list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(memo));
    return memo;
}

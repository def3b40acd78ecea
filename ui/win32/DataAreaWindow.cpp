#include "DataAreaWindow.h"

#include "TextConversion.h"
#include "WindowClass.h"

#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace {

constexpr int kMargin = 2;

struct AreaState {
    TextLayout layout;
    HFONT font = nullptr;
    HDC measureDc = nullptr; // a memory context with the font selected, for widths
    int lineHeight = 13;
    int ascent = 10;
    size_t firstLine = 0;
    bool dragging = false;
    wchar_t highSurrogate = 0;
    // What the scroll bar was last given: it is only told again when that changes.
    size_t barLast = SIZE_MAX, barPage = 0, barFirst = 0;
    bool barUpdatePosted = false; // appends tell the scroll bar once, when the batch is done
    bool paintPending = false;    // the whole area is invalid already: appends need not say so
    bool frameStale = false;      // the bar was told without being drawn
    bool repaintTimed = false;    // a repaint of the program's writes waits for its timer
    std::chrono::steady_clock::time_point lastPaint{};
};

// Posted to an area after appends: the scroll bar learns the new length once for all of them.
constexpr UINT WM_AREA_UPDATE_BAR = WM_APP + 0x40;

// What the program writes (a reply shown, the area cleared for the next request, bytes
// streaming in) is drawn at most this often: at the line's pace that is hundreds of changes a
// second, each drawing costs more than the change (under Wine a round trip to its server and
// the X server, a millisecond and more, while the monitor waits for the hand-over), and no one
// reads faster. What the user does is drawn at once.
constexpr auto kProgramRepaintEvery = std::chrono::milliseconds(25);
constexpr UINT_PTR kRepaintTimer = 1;

// Every data area of the process by its window, kept on the GUI thread that makes and destroys
// them: asking the window system (its class, its user data) costs a call into Wine's window
// layer each time, and the dialog asks on every received byte.
std::unordered_map<HWND, AreaState*>& Areas()
{
    static std::unordered_map<HWND, AreaState*> areas;
    return areas;
}

// Gives nullptr for a window that is no data area, and for one whose state is not yet made or
// already gone. The exported functions rely on this to ignore such windows.
AreaState* StateOf(HWND window)
{
    const auto found = Areas().find(window);
    return found == Areas().end() ? nullptr : found->second;
}

size_t VisibleLines(HWND window, const AreaState& s)
{
    RECT client;
    ::GetClientRect(window, &client);
    // Counts whole lines, less one pixel at the top and one at the bottom: a client height of 102
    // with lines of 13 gives 100 / 13 = 7. It is at least 1, so paging moves even in a tiny
    // window.
    return static_cast<size_t>(std::max<LONG>(1, (client.bottom - client.top - 2) / s.lineHeight));
}

void RepaintProgramChange(HWND window, AreaState& s);

// `drawNow`: the bar is drawn before this returns; otherwise it is drawn with the program's next
// repaint (while bytes stream in, drawing a bar costs more than handling a whole batch of them).
void UpdateScrollBar(HWND window, AreaState& s, bool drawNow = true)
{
    const size_t visible = VisibleLines(window, s);
    const size_t lines = s.layout.LineCount();
    const size_t top = lines > visible ? lines - visible : 0;
    s.firstLine = std::min(s.firstLine, top);
    // The range ends at the last line; while every line fits there is nothing to scroll, and the
    // bar is the same (disabled, no thumb) however many lines that is: a reply shown and cleared
    // at every exchange does not redraw it.
    const size_t last = lines > visible ? lines - 1 : 0;
    if (last == s.barLast && visible == s.barPage && s.firstLine == s.barFirst) return;
    s.barLast = last;
    s.barPage = visible;
    s.barFirst = s.firstLine;
    // As the system's edit control gives it: a page larger than the range shows no thumb.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                    static_cast<int>(std::min<size_t>(last, INT32_MAX)), static_cast<UINT>(visible),
                    static_cast<int>(s.firstLine), 0};
    ::SetScrollInfo(window, SB_VERT, &info, drawNow);
    if (!drawNow) {
        s.frameStale = true;
        RepaintProgramChange(window, s);
    }
}

// Invalidates the area (and its frame when the bar was told without drawing it).
void InvalidateArea(HWND window, AreaState& s)
{
    UINT flags = RDW_INVALIDATE;
    if (s.frameStale) flags |= RDW_FRAME;
    s.frameStale = false;
    s.paintPending = ::RedrawWindow(window, nullptr, nullptr, flags) != FALSE;
}

// A change the program made: drawn now if the last drawing is long enough ago, else when it is.
void RepaintProgramChange(HWND window, AreaState& s)
{
    if (s.repaintTimed) return;
    const auto due = s.lastPaint + kProgramRepaintEvery;
    const auto now = std::chrono::steady_clock::now();
    if (now < due) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        s.repaintTimed = ::SetTimer(window, kRepaintTimer, static_cast<UINT>(std::max<long long>(1, ms)), nullptr) != 0;
        if (s.repaintTimed) return;
    }
    if (!s.paintPending || s.frameStale) InvalidateArea(window, s);
}

void PlaceCaret(HWND window, AreaState& s)
{
    // A message queue has one caret, shared by its windows, so only the window with the focus may
    // move it.
    if (::GetFocus() != window) return;
    const size_t line = s.layout.LineOf(s.layout.Cursor());
    const size_t visible = VisibleLines(window, s);
    // The line just below the whole visible ones may be partly shown, so it still gets the caret.
    // For a cursor further off, the caret is moved outside the area instead of being hidden, as
    // hide and show calls have to balance.
    if (line < s.firstLine || line > s.firstLine + visible) {
        ::SetCaretPos(-100, -100);
        return;
    }
    const int x = kMargin + static_cast<int>(s.layout.XOf(s.layout.Cursor()));
    const int y = 1 + static_cast<int>(line - s.firstLine) * s.lineHeight;
    ::SetCaretPos(x, y);
}

// After the layout changed: scroll bar, cursor in view (when asked), caret, repaint.
// `byProgram`: the program's own write, drawn with the program's next repaint.
void Changed(HWND window, AreaState& s, bool showCursor, bool byProgram = false)
{
    if (showCursor) {
        const size_t line = s.layout.LineOf(s.layout.Cursor());
        const size_t visible = VisibleLines(window, s);
        if (line < s.firstLine)
            s.firstLine = line;
        else if (line >= s.firstLine + visible)
            s.firstLine = line - visible + 1;
    }
    UpdateScrollBar(window, s, !byProgram);
    PlaceCaret(window, s);
    if (byProgram)
        RepaintProgramChange(window, s);
    else
        ::InvalidateRect(window, nullptr, FALSE);
}

void ApplyFont(HWND window, AreaState& s)
{
    // Made once and kept until the window goes. A later font is selected into the same context, so
    // the handle captured below stays valid.
    if (!s.measureDc) s.measureDc = ::CreateCompatibleDC(nullptr);
    HFONT font = s.font ? s.font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::SelectObject(s.measureDc, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(s.measureDc, &metrics);
    // Other code divides by this height, so it must not be zero.
    s.lineHeight = std::max<LONG>(1, metrics.tmHeight);
    s.ascent = metrics.tmAscent;
    HDC dc = s.measureDc;
    s.layout.SetMeasure([dc](char32_t c) {
        wchar_t units[2];
        int count = 1;
        // Windows text functions take UTF-16, where a character above 0xFFFF needs two units. For
        // 0x1F600 the offset is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
        // 0xDE00.
        if (c >= 0x10000) {
            units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<wchar_t>(c);
        }
        SIZE size{};
        ::GetTextExtentPoint32W(dc, units, count, &size);
        return static_cast<double>(size.cx);
    });
    // Before the window exists (WM_NCCREATE) there is no scroll bar to set up yet.
    if (::IsWindow(window) && ::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) Changed(window, s, false);
}

size_t PositionAt(HWND window, const AreaState& s, POINT point)
{
    const long line = static_cast<long>(s.firstLine) + std::max<LONG>(0, point.y - 1) / s.lineHeight;
    // A point below the text belongs to the last line. The range is valid because the layout is
    // expected to have at least one display line.
    const size_t clamped =
        static_cast<size_t>(std::clamp<long>(line, 0, static_cast<long>(s.layout.LineCount()) - 1));
    (void)window;
    return s.layout.PositionInLine(clamped, point.x - kMargin);
}

// `line` is signed and may lie outside the text, so callers can subtract freely: -1 becomes 0, and
// a line past the end becomes the last full page.
void ScrollTo(HWND window, AreaState& s, long line)
{
    const size_t visible = VisibleLines(window, s);
    const size_t lines = s.layout.LineCount();
    const long top = lines > visible ? static_cast<long>(lines - visible) : 0;
    s.firstLine = static_cast<size_t>(std::clamp<long>(line, 0, top));
    UpdateScrollBar(window, s);
    PlaceCaret(window, s);
    ::InvalidateRect(window, nullptr, FALSE);
}

void Paint(HWND window, AreaState& s)
{
    s.paintPending = false;
    s.lastPaint = std::chrono::steady_clock::now();
    PAINTSTRUCT ps;
    HDC target = ::BeginPaint(window, &ps);
    RECT client;
    ::GetClientRect(window, &client);
    // Drawn off screen first, so appending does not flicker.
    HDC dc = ::CreateCompatibleDC(target);
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    const bool enabled = ::IsWindowEnabled(window);
    ::FillRect(dc, &client, ::GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    HGDIOBJ oldFont = ::SelectObject(dc, s.font ? s.font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);

    const TextLayout& layout = s.layout;
    const std::string& text = layout.Text();
    const size_t lo = layout.SelectionStart(), hi = layout.SelectionEnd();
    const size_t count = VisibleLines(window, s) + 2;
    for (size_t i = s.firstLine; i < layout.LineCount() && i < s.firstLine + count; ++i) {
        const int top = 1 + static_cast<int>(i - s.firstLine) * s.lineHeight;
        const size_t start = layout.LineStart(i);
        const size_t end = layout.LineEnd(i);
        const std::wstring line = WideFromUtf8(text.substr(start, end - start));
        ::SetTextColor(dc, ::GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        ::ExtTextOutW(dc, kMargin, top, 0, nullptr, line.c_str(), static_cast<UINT>(line.size()), nullptr);
        const size_t next = layout.NextLineStart(i);
        if (lo < hi && lo < next && hi > start) {
            const int x1 = kMargin + (lo > start ? static_cast<int>(layout.XOnLine(i, lo)) : 0);
            double right = layout.XOnLine(i, std::min(hi, end));
            if (hi > end && next <= text.size() && end < next) right += layout.SpaceWidth(); // the break too
            const int x2 = std::max(x1 + 1, kMargin + static_cast<int>(right));
            RECT band{x1, top, x2, top + s.lineHeight};
            ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_HIGHLIGHT));
            const int saved = ::SaveDC(dc);
            ::IntersectClipRect(dc, band.left, band.top, band.right, band.bottom);
            ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
            ::ExtTextOutW(dc, kMargin, top, 0, nullptr, line.c_str(), static_cast<UINT>(line.size()), nullptr);
            ::RestoreDC(dc, saved);
        }
    }
    ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::EndPaint(window, &ps);
}

void Copy(HWND window, const AreaState& s)
{
    // The selection is tested first, so copying with nothing selected leaves the clipboard as it
    // was.
    if (!s.layout.HasSelection() || !::OpenClipboard(window)) return;
    const std::wstring text = WideFromUtf8(s.layout.SelectedText());
    ::EmptyClipboard();
    // The clipboard needs movable global memory, and the extra unit holds the terminating zero,
    // which is copied along from c_str().
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(::GlobalLock(memory)));
        ::GlobalUnlock(memory);
        // Once the call succeeds the system owns the memory, so it is freed here only on failure.
        if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
    }
    ::CloseClipboard();
}

// Returns an empty string when the clipboard cannot be opened or holds no text, so callers cannot
// tell these cases apart.
std::string ClipboardText(HWND window)
{
    std::string text;
    if (!::OpenClipboard(window)) return text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = Utf8FromWide(wide);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

// A change made by the user.
void UserEdit(HWND window, AreaState& s, std::string_view replacement)
{
    // Deleting without a selection changes nothing, so the layout is not touched.
    if (!s.layout.HasSelection() && replacement.empty()) return;
    s.layout.ReplaceSelection(replacement);
    Changed(window, s, true);
}

void Paste(HWND window, AreaState& s)
{
    const std::string text = ClipboardText(window);
    // An empty replacement would delete the selection, so a paste that brings no text is dropped.
    if (!text.empty()) UserEdit(window, s, text);
}

void Cut(HWND window, AreaState& s)
{
    // Copying comes first, as the edit removes the selected text.
    Copy(window, s);
    UserEdit(window, s, {});
}

void ContextMenu(HWND window, AreaState& s, LPARAM lParam)
{
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (lParam == -1) { // from the keyboard: at the cursor
        ::GetCaretPos(&at);
        ::ClientToScreen(window, &at);
    }
    // Numbered from 1, because TrackPopupMenu returns 0 when the menu is closed without a choice.
    enum { kCut = 1, kCopy, kPaste, kDelete, kSelectAll };
    const bool selected = s.layout.HasSelection();
    const bool pasteable = ::IsClipboardFormatAvailable(CF_UNICODETEXT);
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, selected ? MF_STRING : MF_STRING | MF_GRAYED, kCut, L"Cu&t");
    ::AppendMenuW(menu, selected ? MF_STRING : MF_STRING | MF_GRAYED, kCopy, L"&Copy");
    ::AppendMenuW(menu, pasteable ? MF_STRING : MF_STRING | MF_GRAYED, kPaste, L"&Paste");
    ::AppendMenuW(menu, selected ? MF_STRING : MF_STRING | MF_GRAYED, kDelete, L"&Delete");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, s.layout.Text().empty() ? MF_STRING | MF_GRAYED : MF_STRING, kSelectAll, L"Select &All");
    // With TPM_RETURNCMD the choice comes back as the result instead of as a WM_COMMAND message,
    // so it can be handled right here while the state is at hand.
    const int command = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    ::DestroyMenu(menu);
    switch (command) {
    case kCut: Cut(window, s); break;
    case kCopy: Copy(window, s); break;
    case kPaste: Paste(window, s); break;
    case kDelete: UserEdit(window, s, {}); break;
    case kSelectAll:
        s.layout.SelectAll();
        // Selecting everything puts the cursor far from what is on screen, so the view is left
        // where it is.
        Changed(window, s, false);
        break;
    default: break;
    }
}

// Returns whether the key was used; AreaProc passes the others on to the default handling.
bool KeyDown(HWND window, AreaState& s, WPARAM key)
{
    // GetKeyState sets the top bit of a 16-bit value while a key is down, which makes it negative.
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    const bool control = ::GetKeyState(VK_CONTROL) < 0;
    using Move = TextLayout::Move;
    // Shift keeps the anchor, so the same movement extends the selection. Returning true lets the
    // cases below return the result directly.
    auto move = [&](Move m, size_t lines = 1) {
        s.layout.MoveCursor(m, shift, lines);
        Changed(window, s, true);
        return true;
    };
    switch (key) {
    case VK_LEFT: return move(Move::Left);
    case VK_RIGHT: return move(Move::Right);
    case VK_UP: return move(Move::Up);
    case VK_DOWN: return move(Move::Down);
    // A page is as many display lines as are visible whole, moved by the cursor; the view follows
    // it.
    case VK_PRIOR: return move(Move::Up, VisibleLines(window, s));
    case VK_NEXT: return move(Move::Down, VisibleLines(window, s));
    case VK_HOME: return move(control ? Move::TextStart : Move::LineStart);
    case VK_END: return move(control ? Move::TextEnd : Move::LineEnd);
    case VK_DELETE:
        // Shift+Delete cuts, the older shortcut that goes with Ctrl+Insert and Shift+Insert below.
        // Plain Delete at the very end of the text without a selection does nothing.
        if (shift) {
            Cut(window, s);
        } else if (s.layout.HasSelection() || s.layout.Cursor() < s.layout.Text().size()) {
            s.layout.DeleteForward();
            Changed(window, s, true);
        }
        return true;
    case VK_INSERT:
        if (control) Copy(window, s);
        if (shift) Paste(window, s);
        return true;
    default: return false;
    }
}

void Char(HWND window, AreaState& s, wchar_t c)
{
    switch (c) {
    case 0x01: // Ctrl+A
        s.layout.SelectAll();
        Changed(window, s, false);
        return;
    case 0x03: return Copy(window, s);   // Ctrl+C
    case 0x16: return Paste(window, s);  // Ctrl+V
    case 0x18: return Cut(window, s);    // Ctrl+X
    case 0x08:                           // Backspace
        // At the start of the text without a selection there is nothing to remove, so neither the
        // layout nor the view is touched.
        if (s.layout.HasSelection() || s.layout.Cursor() > 0) {
            s.layout.DeleteBackward();
            Changed(window, s, true);
        }
        return;
    default: break;
    }
    if (c < 0x20 || c == 0x7F) return; // Enter, Tab, Esc and other controls are the dialog's
    // A character beyond 0xFFFF arrives as two messages. The first half is kept and nothing is
    // inserted until the second one comes, since half a pair is no valid text.
    if (c >= 0xD800 && c < 0xDC00) {
        s.highSurrogate = c;
        return;
    }
    std::wstring unit(1, c);
    if (c >= 0xDC00 && c < 0xE000) {
        // A second half without a first is dropped.
        if (!s.highSurrogate) return;
        unit.insert(unit.begin(), s.highSurrogate);
    }
    // Also forgets a waiting first half when an ordinary character follows it.
    s.highSurrogate = 0;
    UserEdit(window, s, Utf8FromWide(unit));
}

// UTF-16 index <-> byte offset in the layout's text.
size_t ByteOffsetOf(const std::string& text, size_t units)
{
    size_t i = 0;
    for (; i < text.size() && units > 0; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a character that was already counted at its first
        // byte.
        if ((b & 0xC0) == 0x80) continue;
        // A first byte of 0xF0 or more starts a four-byte character, which takes two UTF-16 units.
        // In a text of one, two and four bytes per character, 2 units stop after byte 1 and the
        // loop below moves on to offset 3; 4 units lead to offset 7. An index in the middle of a
        // pair ends up behind the whole character.
        units -= b >= 0xF0 && units >= 2 ? 2 : 1;
    }
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// Converts everything before the offset, so the cost grows with it. `bytes` should lie between two
// characters, or the last one is converted cut in half.
size_t UnitsOf(const std::string& text, size_t bytes)
{
    return WideFromUtf8(text.substr(0, bytes)).size();
}

LRESULT CALLBACK AreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* state = new AreaState;
        Areas()[window] = state;
        ApplyFont(window, *state);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    AreaState* s = StateOf(window);
    if (!s) return ::DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY:
        if (s->measureDc) ::DeleteDC(s->measureDc);
        delete s;
        Areas().erase(window);
        return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        ApplyFont(window, *s);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE: {
        RECT client;
        ::GetClientRect(window, &client);
        s->layout.SetWrapWidth(std::max<LONG>(1, client.right - 2 * kMargin));
        Changed(window, *s, false);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(window, *s); return 0;
    case WM_AREA_UPDATE_BAR:
        s->barUpdatePosted = false;
        UpdateScrollBar(window, *s, false);
        return 0;
    case WM_TIMER:
        if (wParam != kRepaintTimer) break;
        ::KillTimer(window, kRepaintTimer);
        s->repaintTimed = false;
        InvalidateArea(window, *s);
        return 0;
    case WM_ENABLE: ::InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_VSCROLL: {
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        ::GetScrollInfo(window, SB_VERT, &info);
        const long page = static_cast<long>(VisibleLines(window, *s));
        long line = static_cast<long>(s->firstLine);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --line; break;
        case SB_LINEDOWN: ++line; break;
        case SB_PAGEUP: line -= page; break;
        case SB_PAGEDOWN: line += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: line = info.nTrackPos; break;
        case SB_TOP: line = 0; break;
        case SB_BOTTOM: line = info.nMax; break;
        default: break;
        }
        ScrollTo(window, *s, line);
        return 0;
    }
    case WM_MOUSEWHEEL:
        ScrollTo(window, *s, static_cast<long>(s->firstLine) - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFOCUS:
        ::CreateCaret(window, nullptr, 1, s->lineHeight);
        PlaceCaret(window, *s);
        ::ShowCaret(window);
        ::InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        ::DestroyCaret();
        ::InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        if (KeyDown(window, *s, wParam)) return 0;
        break;
    case WM_CHAR: Char(window, *s, static_cast<wchar_t>(wParam)); return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM)));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        ::SetFocus(window);
        ::SetCapture(window);
        s->dragging = true;
        s->layout.SetCursor(PositionAt(window, *s, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}),
                            (wParam & MK_SHIFT) != 0);
        Changed(window, *s, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->dragging) {
            s->layout.SetCursor(PositionAt(window, *s, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), true);
            Changed(window, *s, true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->dragging) ::ReleaseCapture();
        s->dragging = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        s->layout.SelectWordAt(PositionAt(window, *s, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        Changed(window, *s, false);
        return 0;
    case WM_CONTEXTMENU: ContextMenu(window, *s, lParam); return 0;
    case WM_COPY: Copy(window, *s); return 0;
    case WM_CUT: Cut(window, *s); return 0;
    case WM_PASTE: Paste(window, *s); return 0;
    case WM_CLEAR: UserEdit(window, *s, {}); return 0;
    case WM_SETTEXT:
        DataAreaSetText(window, lParam ? Utf8FromWide(reinterpret_cast<const wchar_t*>(lParam)) : std::string());
        return TRUE;
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(WideFromUtf8(s->layout.Text()).size());
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam) return 0;
        const std::wstring text = WideFromUtf8(s->layout.Text());
        const size_t count = std::min<size_t>(text.size(), wParam - 1);
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        std::copy(text.c_str(), text.c_str() + count, out);
        out[count] = L'\0';
        return static_cast<LRESULT>(count);
    }
    case EM_GETSEL: {
        const std::string& text = s->layout.Text();
        const DWORD start = static_cast<DWORD>(UnitsOf(text, s->layout.SelectionStart()));
        const DWORD end = static_cast<DWORD>(UnitsOf(text, s->layout.SelectionEnd()));
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
        return MAKELRESULT(start, end);
    }
    case EM_SETSEL: {
        const std::string& text = s->layout.Text();
        const long start = static_cast<long>(wParam), end = static_cast<long>(lParam);
        if (start == -1) {
            s->layout.SetCursor(s->layout.Cursor());
        } else {
            const size_t anchor = ByteOffsetOf(text, static_cast<size_t>(start));
            const size_t cursor = end < 0 ? text.size() : ByteOffsetOf(text, static_cast<size_t>(end));
            s->layout.Select(anchor, cursor);
        }
        Changed(window, *s, true);
        return 0;
    }
    case EM_GETMODIFY: return s->layout.UserEdited() ? TRUE : FALSE;
    case EM_SETMODIFY:
        if (!wParam) s->layout.ClearUserEdited();
        return 0;
    default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool RegisterDataAreaClass()
{
    // The static keeps the result of the first call, so the class is registered once however often
    // this is called.
    static const bool registered = RegisterWindowClass(kDataAreaClass, AreaProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                                       reinterpret_cast<LPCWSTR>(IDC_IBEAM), nullptr);
    return registered;
}

// The pointer is valid until the window is destroyed. A null result also serves as the test for
// what is a data area.
const TextLayout* DataAreaLayoutOf(HWND window)
{
    const AreaState* s = StateOf(window);
    return s ? &s->layout : nullptr;
}

void DataAreaSetText(HWND area, std::string_view text)
{
    if (AreaState* s = StateOf(area)) {
        s->layout.SetText(text);
        s->firstLine = 0;
        Changed(area, *s, false, true);
    }
}

void DataAreaAppend(HWND area, std::string_view text)
{
    AreaState* s = StateOf(area);
    if (!s || text.empty()) return;
    s->layout.Append(text);
    // The view stays where it is; painting draws only the lines shown. The scroll bar is told
    // once after the appends of a batch, not after each one (a new line comes every few bytes),
    // and drawn with the next repaint.
    if (!s->barUpdatePosted) s->barUpdatePosted = ::PostMessageW(area, WM_AREA_UPDATE_BAR, 0, 0) != FALSE;
    if (!s->barUpdatePosted) UpdateScrollBar(area, *s, false);
    // Invalidating goes to Wine's server; once the area waits for its repaint, more appends
    // are drawn by that same repaint.
    RepaintProgramChange(area, *s);
}

size_t DataAreaTrim(HWND area)
{
    AreaState* s = StateOf(area);
    if (!s) return 0;
    size_t droppedLines = 0;
    const size_t dropped = s->layout.TrimToLimit(&droppedLines);
    if (dropped) {
        s->firstLine = s->firstLine > droppedLines ? s->firstLine - droppedLines : 0;
        Changed(area, *s, false, true);
    }
    return dropped;
}

void DataAreaClearUserEdited(HWND area)
{
    if (AreaState* s = StateOf(area)) s->layout.ClearUserEdited();
}

void DataAreaSetLimit(HWND area, size_t bytes)
{
    if (AreaState* s = StateOf(area)) s->layout.SetLimit(bytes);
}

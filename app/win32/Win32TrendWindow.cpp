/*
 * Builds a top-level window of standard controls around a chart child with a window class of its
 * own. The constructor creates the controls, lays them out and fills them once. After that,
 * Refresh copies the recorder's figures into the labels and invalidates the chart, whose WM_PAINT
 * goes through ChartProc to PaintChart, which reads the recorder again. Choices made in the
 * controls reach OnCommand as WM_COMMAND and change m_choices, the dialog's poll interval or the
 * recorder; ChoosePollInterval and ChooseSpan send the same notification themselves. Control IDs
 * tie creation, layout, refresh and commands together, so their arithmetic has to agree
 * everywhere.
 */
#include "Win32TrendWindow.h"

#include "ConfigDlg.h"
#include "DibPicture.h"
#include "TextConversion.h"
#include "WindowClass.h"

#include <algorithm>
#include <vector>

namespace {

const wchar_t kChartClass[] = L"VelmorTrendChart";

// Blocks of IDs are indexed by arithmetic: channel 2's Mean (column 3) is 120 + 4 x 2 + 3 = 131.
// The gaps hold five channels; a sixth would collide with IDC_HEAD0 (110 + 5) and IDC_COUNTS (120
// + 20).
enum : int {
    IDC_SPAN = 101,
    IDC_FIXED = 102,
    IDC_INTERVAL = 103,
    IDC_RESET = 104,
    IDC_TIME_LABEL = 105,
    IDC_INTERVAL_LABEL = 106,
    IDC_SHOW0 = 110, // ..113
    IDC_HEAD0 = 115, // ..118: Now, Min, Max, Mean
    IDC_VALUE0 = 120, // 120 + 4 x channel + column
    IDC_COUNTS = 140,
    IDC_CHART = 150,
};

// In logical units, as is the size Layout gets after Logical() has converted the client area.
constexpr int kMargin = 8;
constexpr int kRow = 22;
constexpr COLORREF kMarkColor = RGB(0xcc, 0x44, 0x00);

// A COLORREF keeps red in its lowest byte, the reverse of 0xRRGGBB: 0xcc4400 comes out as
// 0x0044cc.
COLORREF ColorOf(uint32_t rgb)
{
    return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

void Line(HDC dc, int x0, int y0, int x1, int y1)
{
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
}

// The box is taken by value because DrawTextW wants a rectangle it may write to. DT_SINGLELINE is
// also what makes a caller's DT_VCENTER work, and DT_NOPREFIX keeps an ampersand as a character.
void Text(HDC dc, const std::string& text, RECT box, UINT format)
{
    const std::wstring wide = WideFromUtf8(text);
    ::DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, format | DT_SINGLELINE | DT_NOPREFIX);
}

} // namespace

Win32TrendWindow::Win32TrendWindow(CConfigDlg& dialog) : m_dialog(dialog)
{
    // Registered once per process; later windows reuse the first result, a failure included. The
    // redraw styles repaint the whole chart on a size change, since its scale depends on the size.
    static const bool registered = RegisterWindowClass(kChartClass, &Win32TrendWindow::ChartProc, CS_HREDRAW | CS_VREDRAW,
                                                       reinterpret_cast<LPCWSTR>(IDC_ARROW), nullptr);
    if (!registered) return;
    if (!CreateTopLevel(dialog.GetSafeHwnd(), "Trend", 680, 460)) return;
    AddControl(L"STATIC", "Time", SS_LEFT | SS_CENTERIMAGE, IDC_TIME_LABEL);
    HWND spans = AddControl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, IDC_SPAN);
    // The order of the entries matters: OnCommand and ChooseSpan use the list index directly as
    // the index into kTrendSpans. Selecting by message sends no CBN_SELCHANGE, so m_choices keeps
    // its own default span, and entry 1 has to be that span for list and chart to agree.
    for (const TrendChoice& span : kTrendSpans) ::SendMessageW(spans, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(span.text).c_str()));
    ::SendMessageW(spans, CB_SETCURSEL, 1, 0);
    AddControl(L"BUTTON", "Fixed range", BS_AUTOCHECKBOX | WS_TABSTOP, IDC_FIXED);
    AddControl(L"STATIC", "Poll interval", SS_RIGHT | SS_CENTERIMAGE, IDC_INTERVAL_LABEL);
    HWND intervals = AddControl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, IDC_INTERVAL);
    for (const TrendChoice& interval : kPollIntervals) {
        // The milliseconds travel with the entry as item data, so later lookups don't depend on
        // its position.
        const LRESULT index =
            ::SendMessageW(intervals, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(interval.text).c_str()));
        ::SendMessageW(intervals, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(interval.ms));
        // If the dialog's interval is none of the choices, nothing is selected and the list shows
        // blank.
        if (interval.ms == dialog.PollInterval()) ::SendMessageW(intervals, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    AddControl(L"BUTTON", "Reset", BS_PUSHBUTTON | WS_TABSTOP, IDC_RESET);
    // Messages sent while the chart is being created find no user data yet, and ChartProc copes
    // with that; painting starts to work once the pointer is stored.
    HWND chart = AddControl(kChartClass, "", 0, IDC_CHART, WS_EX_STATICEDGE);
    ::SetWindowLongPtrW(chart, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const char* heads[] = {"Now", "Min", "Max", "Mean"};
    for (int k = 0; k < 4; ++k) AddControl(L"STATIC", heads[k], SS_RIGHT, IDC_HEAD0 + k);
    for (int c = 0; c < kTrendChannels; ++c) {
        HWND shown = AddControl(L"BUTTON", "AI" + std::to_string(c), BS_AUTOCHECKBOX | WS_TABSTOP, IDC_SHOW0 + c);
        // Ticking the box doesn't change m_choices, so m_choices.shown has to start out true for
        // the channels.
        Check(shown, true);
        for (int k = 0; k < 4; ++k) AddControl(L"STATIC", "-", SS_RIGHT, IDC_VALUE0 + 4 * c + k);
    }
    AddControl(L"STATIC", "", SS_LEFT, IDC_COUNTS);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Laid out explicitly, because a WM_SIZE sent before this point came before the controls
    // existed.
    Layout(Logical(client.right), Logical(client.bottom));
    Refresh();
}

// The chart takes the height that the top row, the grid and the counts leave over. For 680 x 460:
// chartTop is 40, chartHeight 460 - 40 - 110 - 22 - 24 = 264, gridTop 312, and the counts stand at
// 424.
void Win32TrendWindow::Layout(int width, int height)
{
    int x = kMargin;
    Place(IDC_TIME_LABEL, x, kMargin, 36, kRow);
    // x moves on within the argument, giving 8, 48 and 148 for the three controls. The 200 is the
    // height of a drop-down list including its dropped part, not of the closed box.
    Place(IDC_SPAN, x += 40, kMargin, 90, 200);
    Place(IDC_FIXED, x += 100, kMargin, 100, kRow);
    // Runs leftwards from the right margin: at width 680 the button starts at 602, the list at 502
    // and its label at 412.
    int right = width - kMargin;
    Place(IDC_RESET, right -= 70, kMargin, 70, kRow + 2);
    Place(IDC_INTERVAL, right -= 100, kMargin, 90, 200);
    Place(IDC_INTERVAL_LABEL, right -= 90, kMargin, 84, kRow);

    const int gridHeight = 5 * kRow;
    const int chartTop = kMargin + kRow + 10;
    // Below a height of 276 the chart stays at 80 and the grid runs off the bottom, instead of the
    // chart's height going negative.
    const int chartHeight = std::max(80, height - chartTop - gridHeight - kRow - 3 * kMargin);
    Place(IDC_CHART, kMargin, chartTop, width - 2 * kMargin, chartHeight);
    const int gridTop = chartTop + chartHeight + kMargin;
    const int column = (width - 2 * kMargin - 70) / 4;
    for (int k = 0; k < 4; ++k) Place(IDC_HEAD0 + k, kMargin + 70 + k * column, gridTop, column - 6, kRow - 4);
    for (int c = 0; c < kTrendChannels; ++c) {
        // Row 0 belongs to the headings, hence c + 1.
        const int y = gridTop + (c + 1) * kRow;
        Place(IDC_SHOW0 + c, kMargin, y, 64, kRow - 2);
        for (int k = 0; k < 4; ++k) Place(IDC_VALUE0 + 4 * c + k, kMargin + 70 + k * column, y + 2, column - 6, kRow - 4);
    }
    Place(IDC_COUNTS, kMargin, gridTop + gridHeight + 2, width - 2 * kMargin, kRow - 4);
}

// Invalidates without erasing, since PaintChart fills the whole background. The chart is painted
// later, from what the recorder holds by then.
void Win32TrendWindow::Refresh()
{
    if (!m_hWnd) return;
    const ReadRecorder& recorder = m_dialog.Recorder();
    for (int c = 0; c < kTrendChannels; ++c)
        for (int k = 0; k < 4; ++k)
            ::SetWindowTextW(Control(IDC_VALUE0 + 4 * c + k), WideFromUtf8(TrendValueText(recorder, c, k)).c_str());
    ::SetWindowTextW(Control(IDC_COUNTS), WideFromUtf8(TrendCountsText(recorder.Counts())).c_str());
    ::InvalidateRect(Control(IDC_CHART), nullptr, FALSE);
}

// Does nothing if no entry has this interval. CB_SETCURSEL alone sends no notification, so it is
// sent here; SendMessageW returns after OnCommand has run, so the dialog has the new interval by
// then.
void Win32TrendWindow::ChoosePollInterval(unsigned ms)
{
    HWND list = Control(IDC_INTERVAL);
    const int count = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (static_cast<unsigned>(::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == ms) {
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            // As the list tells its window when the user chooses.
            ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_INTERVAL, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        }
}

// Goes through four entries of kTrendSpans, as OnCommand's range check does; a list of another
// length needs both changed.
void Win32TrendWindow::ChooseSpan(int64_t ms)
{
    HWND list = Control(IDC_SPAN);
    for (int i = 0; i < 4; ++i)
        if (kTrendSpans[i].ms == ms) {
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_SPAN, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        }
}

// Reads the label back, so this is the text of the last Refresh rather than the recorder's present
// value. ValueText(1, 2) reads control 126, the Max of AI1. The arguments aren't checked.
std::string Win32TrendWindow::ValueText(int channel, int column) const
{
    return WindowTextOf(Control(IDC_VALUE0 + 4 * channel + column));
}

std::string Win32TrendWindow::CountsText() const
{
    return WindowTextOf(Control(IDC_COUNTS));
}

// Paints the chart afresh into a picture in memory, so the answer doesn't depend on what is on the
// screen. Any pixel of exactly this 0xRRGGBB colour counts, whether from a trace, a mark, the
// frame or text.
bool Win32TrendWindow::ChartShows(uint32_t rgb)
{
    RECT area{};
    ::GetClientRect(Control(IDC_CHART), &area);
    // No picture is made for a chart without any area.
    if (area.right <= 0 || area.bottom <= 0) return false;
    DibPicture picture(area.right, area.bottom);
    if (!picture.Valid()) return false;
    PaintChart(picture.Dc(), area);
    const uint32_t* pixels = picture.Pixels();
    for (long i = 0; i < static_cast<long>(area.right) * area.bottom; ++i)
        if ((pixels[i] & 0xFFFFFF) == rgb) return true;
    return false;
}

// Serves both the screen and ChartShows. Font, pen and brush are put back at the end, but text
// colour and background mode stay changed, which suits callers that discard the dc. Although
// const, it hands the mutable m_cache to the plan.
void Win32TrendWindow::PaintChart(HDC dc, const RECT& bounds) const
{
    ::FillRect(dc, &bounds, ::GetSysColorBrush(COLOR_WINDOW));
    // Selected before measuring, because the margins below come from this font's size.
    HGDIOBJ oldFont = ::SelectObject(dc, Font() ? static_cast<HGDIOBJ>(Font()) : ::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    const int lineHeight = metrics.tmHeight;
    SIZE label{};
    ::GetTextExtentPoint32W(dc, L"-20.00", 6, &label);
    // The left margin leaves value labels label.cx + 6 pixels, as they end 4 before the frame;
    // wider text is clipped. Half a line above keeps a label centred on the top edge whole, and
    // the strip below takes the time texts.
    RECT area{bounds.left + label.cx + 10, bounds.top + lineHeight / 2 + 4, bounds.right - 10,
              bounds.bottom - lineHeight - 8};
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    // Also the pen to fall back on: it is selected again before another pen is deleted, since a
    // pen must not be deleted while selected in a dc.
    HPEN framePen = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = ::SelectObject(dc, framePen);
    // Rectangle fills its inside with the current brush; the null brush leaves it alone.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, area.left, area.top, area.right, area.bottom);

    // One column per pixel inside the frame. In a very narrow window the difference goes negative,
    // and without the minimum of 2 the cast to size_t would turn it into a huge count.
    const TrendPlot plot = PlanTrendPlot(m_dialog.Recorder(), m_choices,
                                         static_cast<size_t>(std::max<long>(2, area.right - area.left - 2)), &m_cache);
    if (plot.empty) {
        Text(dc, "No input read yet", area, DT_CENTER | DT_VCENTER);
    } else {
        // The plot area inside the frame; the shared plan says where everything stands in it.
        const RECT inner{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
        // Takes just the height, since the width already went into the plan as its number of
        // columns.
        const TrendPixels pixels = TrendPlotPixels(plot, inner.bottom - inner.top);
        HPEN gridPen = ::CreatePen(PS_DOT, 1, ::GetSysColor(COLOR_BTNSHADOW));
        ::SelectObject(dc, gridPen);
        for (const auto& [y, text] : pixels.valueTicks) {
            Line(dc, inner.left, inner.top + y, inner.right, inner.top + y);
            // The extra pixel makes up for halving an odd line height: 13 gives y - 6 to y + 7,
            // again 13 high.
            Text(dc, text, RECT{bounds.left, inner.top + y - lineHeight / 2, area.left - 4, inner.top + y + lineHeight / 2 + 1},
                 DT_RIGHT | DT_VCENTER);
        }
        const RECT below{area.left, area.bottom + 4, area.right, area.bottom + 4 + lineHeight};
        for (const auto& [x, text] : pixels.timeTicks) {
            Line(dc, inner.left + x, inner.top, inner.left + x, inner.bottom);
            Text(dc, text, RECT{inner.left + x - 40, below.top, inner.left + x + 40, below.bottom}, DT_CENTER);
        }
        Text(dc, plot.timeText, below, DT_LEFT);
        Text(dc, "now", below, DT_RIGHT);
        HPEN limitPen = ::CreatePen(PS_DASH, 1, kMarkColor);
        ::SelectObject(dc, limitPen);
        for (const int y : pixels.limits) Line(dc, inner.left, inner.top + y, inner.right, inner.top + y);

        // With a fixed range a trace can leave the plot; the clip keeps it off the labels and the
        // frame. Regions are in device units, so inner fits as long as the dc has its default
        // mapping.
        HRGN clip = ::CreateRectRgn(inner.left, inner.top, inner.right, inner.bottom);
        ::SelectClipRgn(dc, clip);
        // Where traces meet, the higher channel paints over the lower.
        for (int c = 0; c < kTrendChannels; ++c) {
            HPEN pen = ::CreatePen(PS_SOLID, 1, ColorOf(TrendChannelRgb(c)));
            ::SelectObject(dc, pen);
            // LineTo leaves out the last pixel: a column's run (top to bottom) one further, so that
            // a column of one sample shows; a joining line ends on the next column's run anyway.
            for (const TrendLine& l : pixels.traces[static_cast<size_t>(c)])
                Line(dc, inner.left + l.x0, inner.top + l.y0, inner.left + l.x1, inner.top + l.y1 + (l.x1 == l.x0 ? 1 : 0));
            ::SelectObject(dc, framePen);
            ::DeleteObject(pen);
        }
        // Beyond a limit: a mark at the plot's edge, seen even when the range is fixed.
        HBRUSH markBrush = ::CreateSolidBrush(kMarkColor);
        for (const auto& [x, y] : pixels.marks) {
            // FillRect leaves out the right and bottom edges, so this is 3 x 3 pixels centred on
            // the point: x = 50 covers 49 to 51. At the plot's edge the clip trims it.
            const RECT dot{inner.left + x - 1, inner.top + y - 1, inner.left + x + 2, inner.top + y + 2};
            ::FillRect(dc, &dot, markBrush);
        }
        ::DeleteObject(markBrush);
        ::SelectClipRgn(dc, nullptr);
        ::DeleteObject(clip);
        ::SelectObject(dc, framePen);
        ::DeleteObject(gridPen);
        ::DeleteObject(limitPen);
    }
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(framePen);
    ::SelectObject(dc, oldFont);
}

// Branches that change how the chart is drawn run on to the invalidation at the end; the others
// return. Notifications not handled here, such as a list dropping down, are ignored.
void Win32TrendWindow::OnCommand(int id, int code)
{
    if (id == IDC_SPAN && code == CBN_SELCHANGE) {
        const LRESULT index = ::SendMessageW(Control(IDC_SPAN), CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives a negative value when nothing is selected.
        if (index >= 0 && index < 4) m_choices.spanMs = kTrendSpans[index].ms;
    } else if (id == IDC_INTERVAL && code == CBN_SELCHANGE) {
        const LRESULT index = ::SendMessageW(Control(IDC_INTERVAL), CB_GETCURSEL, 0, 0);
        if (index >= 0)
            m_dialog.SetPollInterval(static_cast<UINT>(::SendMessageW(Control(IDC_INTERVAL), CB_GETITEMDATA,
                                                                        static_cast<WPARAM>(index), 0)));
        return;
    } else if (id == IDC_FIXED && code == BN_CLICKED) {
        // An automatic check box has already changed its state when BN_CLICKED arrives, so this
        // reads the new one.
        m_choices.fixedRange = Checked(Control(IDC_FIXED));
    } else if (id >= IDC_SHOW0 && id < IDC_SHOW0 + kTrendChannels && code == BN_CLICKED) {
        m_choices.shown[static_cast<size_t>(id - IDC_SHOW0)] = Checked(Control(id));
    } else if (id == IDC_RESET && code == BN_CLICKED) {
        m_dialog.Recorder().Reset();
        // The labels change along with the chart, so invalidating the chart wouldn't be enough.
        Refresh();
        return;
    } else {
        return;
    }
    ::InvalidateRect(Control(IDC_CHART), nullptr, FALSE);
}

LRESULT Win32TrendWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        Layout(Logical(LOWORD(lParam)), Logical(HIWORD(lParam)));
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    // Check boxes ask for their colours with this message, as static texts do; the ID test sends
    // the others on to the base class.
    case WM_CTLCOLORSTATIC: {
        // The channels' check boxes in their colours.
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id < IDC_SHOW0 || id >= IDC_SHOW0 + kTrendChannels) break;
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ColorOf(TrendChannelRgb(id - IDC_SHOW0)));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        // The returned brush paints the control's background. It belongs to the system and must
        // not be deleted.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default: break;
    }
    return CompanionWindow::HandleMessage(message, wParam, lParam);
}

LRESULT CALLBACK Win32TrendWindow::ChartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<Win32TrendWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_ERASEBKGND) return 1; // all of it is painted below
    // Without a window object even WM_PAINT goes to the default procedure, which validates the
    // area; left invalid, it would bring WM_PAINT again and again.
    if (message != WM_PAINT || !self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    RECT area{};
    ::GetClientRect(hwnd, &area);
    // Drawn off the screen first, so a repaint never flickers.
    HDC buffer = ::CreateCompatibleDC(dc);
    // Made compatible with the screen's dc: a new memory dc holds a monochrome bitmap, and one
    // made to match it would have no colours.
    HBITMAP picture = ::CreateCompatibleBitmap(dc, area.right, area.bottom);
    HGDIOBJ old = ::SelectObject(buffer, picture);
    self->PaintChart(buffer, area);
    ::BitBlt(dc, 0, 0, area.right, area.bottom, buffer, 0, 0, SRCCOPY);
    ::SelectObject(buffer, old);
    ::DeleteObject(picture);
    ::DeleteDC(buffer);
    ::EndPaint(hwnd, &ps);
    return 0;
}

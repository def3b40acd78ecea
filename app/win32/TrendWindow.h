#pragma once
// The trend window on Win32: the chart is a window class of its own drawn with GDI from the
// shared plan; the texts, the span, range, channel and polling-interval choices are standard
// controls. It holds no data of its own.

#include "CompanionWindow.h"
#include "TrendView.h"

#include <cstdint>
#include <string>

class CConfigDlg;

class TrendWindow : public CompanionWindow {
public:
    explicit TrendWindow(CConfigDlg& dialog);
    // Takes in what the recorder has now (texts and chart).
    void Refresh();
    // The user's choice of a polling interval, and of a time span (0: all), in the window's lists.
    void ChoosePollInterval(unsigned ms);
    void ChooseSpan(int64_t ms);
    // What the window shows: a channel's text (0 now, 1 min, 2 max, 3 mean), the counts, and
    // whether the chart, drawn now, holds a colour (0xRRGGBB).
    std::string ValueText(int channel, int column) const;
    std::string CountsText() const;
    bool ChartShows(uint32_t rgb);

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(int width, int height);
    void OnCommand(int id, int code);
    void PaintChart(HDC dc, const RECT& area) const;
    static LRESULT CALLBACK ChartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    CConfigDlg& m_dialog;
    TrendChoices m_choices;
    mutable TrendPlotCache m_cache; // the chart's columns between repaints
};

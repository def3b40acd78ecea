#pragma once
// The trend window on Win32: the chart is a window class of its own drawn with GDI from the
// shared plan; the texts, the span, range, channel and polling-interval choices are standard
// controls. It holds no data of its own.

#include "CompanionWindow.h"
#include "TrendView.h"
#include "TrendWindow.h"

#include <cstdint>
#include <string>

class CConfigDlg;

class Win32TrendWindow : public CompanionWindow, public TrendWindow {
public:
    explicit Win32TrendWindow(CConfigDlg& dialog);
    void Refresh() override;
    void ChoosePollInterval(unsigned ms) override;
    void ChooseSpan(int64_t ms) override;
    std::string ValueText(int channel, int column) const override;
    std::string CountsText() const override;
    bool ChartShows(uint32_t rgb) override;
    bool IsShown() const override { return CompanionWindow::IsShown(); }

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

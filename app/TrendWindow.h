#pragma once
// The trend window as the dialog, the tests and the tools see it, whatever draws it. The
// backends draw what TrendView works out and hold no data of their own.

#include <cstdint>
#include <string>

class TrendWindow {
public:
    virtual ~TrendWindow() = default;

    // Takes in what the recorder has now (texts and chart).
    virtual void Refresh() = 0;
    // The user's choice of a polling interval, and of a time span (0: all), in the window's lists.
    virtual void ChoosePollInterval(unsigned ms) = 0;
    virtual void ChooseSpan(int64_t ms) = 0;
    // What the window shows: a channel's text (0 now, 1 min, 2 max, 3 mean), the counts, and
    // whether the chart, drawn now, holds a colour (0xRRGGBB).
    virtual std::string ValueText(int channel, int column) const = 0;
    virtual std::string CountsText() const = 0;
    virtual bool ChartShows(uint32_t rgb) = 0;
    virtual bool IsShown() const = 0;
};

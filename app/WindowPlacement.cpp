#include "WindowPlacement.h"

#include <algorithm>

namespace {

// A gap between the dialog's frame and the window's.
constexpr int kGap = 8;

// `start` moved so that `length` fits within [low, high), or to `low` where it cannot.
int Within(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

} // namespace

ScreenPoint PlaceBeside(const ScreenRect& dialog, int width, int height, const ScreenRect& screen)
{
    ScreenPoint p;
    if (dialog.right + kGap + width <= screen.right)
        p.x = dialog.right + kGap;
    else if (dialog.left - kGap - width >= screen.left)
        p.x = dialog.left - kGap - width;
    else
        p.x = Within(dialog.right + kGap, width, screen.left, screen.right);
    p.y = Within(dialog.top, height, screen.top, screen.bottom);
    return p;
}

#include "WindowPlacement.h"

#include <algorithm>
#include <array>

namespace {

// A gap between the dialog's frame and the window's.
constexpr int kGap = 8;

// `start` moved so that `length` fits within [low, high), or to `low` where it cannot.
int Within(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

long long Overlap(const ScreenRect& a, const ScreenRect& b)
{
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

ScreenPoint PlaceBeside(const ScreenRect& dialog, int width, int height, const ScreenRect& screen)
{
    // Right of the dialog, left of it, below it, above it: the first that keeps the dialog's
    // controls uncovered; where none does, the one that covers least of it (moved onto the
    // screen), in that order.
    const std::array<ScreenPoint, 4> wanted = {{{dialog.right + kGap, dialog.top},
                                                {dialog.left - kGap - width, dialog.top},
                                                {dialog.left, dialog.bottom + kGap},
                                                {dialog.left, dialog.top - kGap - height}}};
    ScreenPoint best;
    long long least = -1;
    for (const ScreenPoint& want : wanted) {
        const ScreenPoint p{Within(want.x, width, screen.left, screen.right), Within(want.y, height, screen.top, screen.bottom)};
        const long long covered = Overlap({p.x, p.y, p.x + width, p.y + height}, dialog);
        if (least < 0 || covered < least) {
            least = covered;
            best = p;
        }
        if (covered == 0) break;
    }
    return best;
}

ScreenSize FitOnScreen(int width, int height, const ScreenRect& screen)
{
    return {std::min(width, screen.Width()), std::min(height, screen.Height())};
}

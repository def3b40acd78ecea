// Where a companion window opens beside the dialog, on the screen.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, BesideTheDialogWhereItFitsAndAlwaysOnTheScreen)
{
    const ScreenRect screen{0, 0, 1920, 1080};
    struct Case {
        const char* name;
        ScreenRect dialog;
        int width, height;
        int x, y;
    };
    const Case cases[] = {
        {"right of it, level with its top", {100, 100, 700, 600}, 500, 400, 708, 100},
        {"left of it where the right has no room", {1300, 50, 1900, 550}, 500, 400, 792, 50},
        {"pushed up to stay on the screen", {100, 900, 700, 1050}, 500, 400, 708, 680},
        {"no room either side: below it", {300, 0, 1700, 500}, 500, 400, 300, 508},
        {"no room beside or below: above it", {300, 600, 1700, 1000}, 500, 400, 300, 192},
        {"no room anywhere: where it covers least", {200, 300, 1800, 800}, 500, 400, 200, 0},
        {"a dialog off the screen's top", {100, -200, 700, 300}, 500, 400, 708, 0},
        {"larger than the screen: its corner on it", {0, 0, 600, 500}, 2500, 1200, 0, 0},
    };
    for (const Case& c : cases) {
        const ScreenPoint at = PlaceBeside(c.dialog, c.width, c.height, screen);
        EXPECT_EQ(at.x, c.x) << c.name;
        EXPECT_EQ(at.y, c.y) << c.name;
    }
}

// The Loop check window's frame (760 x 760 inside) on a 1280 x 720 work area: no taller than the
// area, so that its verdict and message lines, at its bottom, stay on the screen.
TEST(WindowPlacement, AWindowTallerOrWiderThanTheScreensFreeAreaIsMadeToFitIt)
{
    const ScreenRect work{0, 0, 1280, 720};
    const ScreenSize loopCheck = FitOnScreen(776, 799, work);
    EXPECT_EQ(loopCheck.width, 776);
    EXPECT_EQ(loopCheck.height, 720);
    const ScreenSize panel = FitOnScreen(1400, 400, {0, 40, 1280, 720}); // a taskbar at the top
    EXPECT_EQ(panel.width, 1280);
    EXPECT_EQ(panel.height, 400);
    const ScreenPoint at = PlaceBeside({100, 0, 500, 300}, loopCheck.width, loopCheck.height, work);
    EXPECT_EQ(at.y, 0);
    EXPECT_LE(at.x + loopCheck.width, 1280);
}

} // namespace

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

} // namespace

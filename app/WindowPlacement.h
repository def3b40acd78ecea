#pragma once
// Where a companion window opens: beside the dialog, on the screen. Without a window manager
// (X without one, Wine's virtual desktop) a new window would open at the screen's corner, over
// the dialog. Plain arithmetic on screen rectangles, shared by both backends.

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct ScreenPoint {
    int x = 0, y = 0;
};

// The top-left corner for a window of `width` x `height` (its frame) next to `dialog` (the
// dialog's frame) on a screen whose free area is `screen`: right of the dialog, level with its
// top, where it covers none of the dialog; else left of it; else below it; else above it; else
// where it covers least of the dialog. Always inside the screen where the window fits on it,
// its top-left corner on it where it does not.
ScreenPoint PlaceBeside(const ScreenRect& dialog, int width, int height, const ScreenRect& screen);

struct ScreenSize {
    int width = 0, height = 0;
};
// A window's frame no larger than the screen's free area (a 1280 x 720 work area, a taskbar):
// its layout then gives the room it lacks from the part that grows with it (a table), and what
// lies at its edges stays on the screen.
ScreenSize FitOnScreen(int width, int height, const ScreenRect& screen);

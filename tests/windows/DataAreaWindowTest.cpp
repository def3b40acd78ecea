// The data area window of the Windows backend: the operator's keys, clipboard and selection
// messages edit it as an edit control (its exchange with a member is in tests/ui).
#include "Dialog.h"
#include "windows/AreaDialog.h"
#include "TextConversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class WindowsDataArea : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create()); }
    std::string AreaText() { return WindowTextOf(dlg.Control(kArea)); }
    AreaDialog dlg;
};

TEST_F(WindowsDataArea, TheOperatorEditsAsInAnEditControl)
{
    dlg.text = "01 02 03 ";
    dlg.UpdateData(FALSE);
    HWND area = dlg.Control(kArea);
    EXPECT_FALSE(::SendMessageW(area, EM_GETMODIFY, 0, 0));
    ::SendMessageW(area, EM_SETSEL, 3, 5);
    ::SendMessageW(area, WM_CHAR, 0x08, 1); // Backspace takes the selection
    ::SendMessageW(area, WM_CHAR, L'x', 1);
    EXPECT_EQ(AreaText(), "01 x 03 ");
    EXPECT_TRUE(::SendMessageW(area, EM_GETMODIFY, 0, 0));
    ::SendMessageW(area, WM_CHAR, 0x01, 1); // Ctrl+A
    DWORD start = 0, end = 0;
    ::SendMessageW(area, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 8u);
    ::SendMessageW(area, WM_COPY, 0, 0);
    ::SendMessageW(area, EM_SETSEL, 8, 8);
    ::SendMessageW(area, WM_PASTE, 0, 0);
    EXPECT_EQ(AreaText(), "01 x 03 01 x 03 ");
    ::SendMessageW(area, EM_SETSEL, 0, 0);
    ::SendMessageW(area, WM_KEYDOWN, VK_DELETE, 1);
    ::SendMessageW(area, WM_KEYDOWN, VK_END, 1); // to the end of the (only) line
    ::SendMessageW(area, WM_CHAR, L'!', 1);
    EXPECT_EQ(AreaText(), "1 x 03 01 x 03 !");
    // Enter, Tab and Esc are the dialog's.
    for (wchar_t c : {L'\r', L'\t', L'\x1b'}) ::SendMessageW(area, WM_CHAR, c, 1);
    EXPECT_EQ(AreaText(), "1 x 03 01 x 03 !");
    EXPECT_EQ(::SendMessageW(area, WM_GETDLGCODE, 0, 0) & (DLGC_WANTALLKEYS | DLGC_WANTTAB), 0);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.text, "1 x 03 01 x 03 !");
}

// The area as the screen shows it: how many pixels of its client area are not its background.
int InkedPixels(HWND area)
{
    RECT client;
    ::GetClientRect(area, &client);
    HDC dc = ::GetDC(area);
    const COLORREF background = ::GetSysColor(COLOR_WINDOW);
    int inked = 0;
    for (int y = 0; y < client.bottom; y += 1)
        for (int x = 0; x < client.right; x += 2)
            if (::GetPixel(dc, x, y) != background) ++inked;
    ::ReleaseDC(area, dc);
    return inked;
}

// The program's writes come faster than they are drawn (a reply shown and the area cleared at
// every exchange); the last of a quick run of them is on the screen all the same.
TEST_F(WindowsDataArea, TheLastOfQuickWritesIsDrawn)
{
    ::ShowWindow(dlg.GetSafeHwnd(), SW_SHOW);
    HWND area = dlg.Control(kArea);
    const auto settle = [&] { dlg.PumpMessagesUntil([] { return false; }, 150); };
    settle();
    // An empty area has its edge and a caret: text is many more.
    const int blank = InkedPixels(area);
    struct Case {
        const char* name;
        std::vector<std::string> writes; // set one after the other, no pause between them
        bool inked;
    };
    const std::vector<Case> cases = {
        {"a reply shown", {"01 04 08 00 64 00 C8 01 2C 01 90 B4 1F "}, true},
        {"then cleared at once", {"01 04 08 00 64 ", ""}, false},
        {"cleared, then the next reply", {"", "01 04 08 00 64 00 C8 01 2C 01 90 B4 1F "}, true},
        {"appended byte by byte", {"01 ", "01 04 ", "01 04 08 "}, true},
    };
    for (const Case& c : cases) {
        dlg.text.clear();
        dlg.UpdateData(FALSE);
        settle();
        for (const std::string& w : c.writes) {
            dlg.text = w;
            dlg.UpdateData(FALSE);
            // A message or two between the writes, as between the bytes of a reply.
            dlg.PumpMessagesUntil([] { return false; }, 1);
        }
        settle();
        EXPECT_EQ(InkedPixels(area) > blank + 50, c.inked) << c.name << ": " << InkedPixels(area) << " against " << blank;
        RECT invalid{};
        EXPECT_FALSE(::GetUpdateRect(area, &invalid, FALSE)) << c.name << ": still waiting to be drawn";
    }
}

} // namespace

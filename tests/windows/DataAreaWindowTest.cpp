// The data area window of the Windows backend: the operator's keys, clipboard and selection
// messages edit it as an edit control (its exchange with a member is in tests/ui).
#include "Dialog.h"
#include "windows/AreaDialog.h"
#include "TextConversion.h"

#include <gtest/gtest.h>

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

} // namespace

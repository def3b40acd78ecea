// Data exchange of the Windows backend with a data area (our own window): appends, the bound
// on what an area keeps, and the user's edits.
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

TEST_F(WindowsDataArea, AppendsAndReplacementsReachTheAreaAndReadBackUnchanged)
{
    dlg.text = "01 02 ";
    dlg.UpdateData(FALSE);
    dlg.text += "03 ";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(AreaText(), "01 02 03 ");
    dlg.text = "AA ";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(AreaText(), "AA ");
    dlg.text = "something else";
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.text, "AA ");
    dlg.SetDlgItemText(kArea, "AA BB ");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.text, "AA BB ");
}

TEST_F(WindowsDataArea, AUsersEditIsReadBackInFull)
{
    dlg.text = "01 02 03 ";
    dlg.UpdateData(FALSE);
    HWND area = dlg.Control(kArea);
    ::SendMessageW(area, EM_SETSEL, 3, 3);
    ::SendMessageW(area, WM_CHAR, L'z', 1); // same length as before plus one, middle changed
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.text, "01 z02 03 ");
    dlg.text += "04 ";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(AreaText(), "01 z02 03 04 ");
    // A character replaced in the middle: same length, same ends.
    ::SendMessageW(area, EM_SETSEL, 5, 6);
    ::SendMessageW(area, WM_CHAR, L'Q', 1);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.text, "01 z0Q 03 04 ");
}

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

TEST_F(WindowsDataArea, KeepsTheNewestTextUpToItsLimitAndTheMemberTheSame)
{
    // 4.5 MiB of 32-byte lines: beyond 4 MiB the oldest whole lines go, down to 3.5 MiB.
    const std::string line = "00 11 22 33 44 55 66 77 88 99 \r\n";
    ASSERT_EQ(line.size(), 32u);
    std::string big;
    for (size_t i = 0; big.size() < (4u << 20) + (1u << 19); ++i) big += line;
    dlg.text = big;
    dlg.UpdateData(FALSE);
    EXPECT_LE(dlg.text.size(), 3670016u);
    EXPECT_GT(dlg.text.size(), 3670016u - 64);
    EXPECT_EQ(dlg.text.substr(0, line.size()), line); // whole lines only
    EXPECT_EQ(big.compare(big.size() - dlg.text.size(), dlg.text.size(), dlg.text), 0);
    EXPECT_EQ(::GetWindowTextLengthW(dlg.Control(kArea)), static_cast<int>(dlg.text.size()));
    dlg.text += "AB ";
    dlg.UpdateData(FALSE);
    std::string back;
    std::swap(back, dlg.text);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.text, back);
}

} // namespace

// The data exchange of the dialog framework on the backend of each platform (tests/support/
// DialogDriver.h): value boxes, lists and data areas against their members.
#include "Dialog.h"
#include "support/DialogDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

struct FloatCase {
    const char* text;
    bool ok;
    float value;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, AcceptsADecimalNumberWithBlanksAroundIt)
{
    float value = -99;
    EXPECT_EQ(ParseFloatText(GetParam().text, value), GetParam().ok) << GetParam().text;
    if (GetParam().ok) EXPECT_FLOAT_EQ(value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, FloatText,
                         ::testing::Values(FloatCase{"0", true, 0}, FloatCase{"1.234", true, 1.234f},
                                           FloatCase{" \t12.5 \t", true, 12.5f}, FloatCase{"-3", true, -3},
                                           FloatCase{"+3", true, 3}, FloatCase{"1e3", true, 1000},
                                           FloatCase{".5", true, 0.5f}, FloatCase{"", false, 0},
                                           FloatCase{"   ", false, 0}, FloatCase{"abc", false, 0},
                                           FloatCase{"12abc", false, 0}, FloatCase{"1 2", false, 0},
                                           FloatCase{"+-1", false, 0}, FloatCase{"1,5", false, 0},
                                           // not decimal numbers, though the C library reads them
                                           FloatCase{"inf", false, 0}, FloatCase{"nan", false, 0},
                                           FloatCase{"-INFINITY", false, 0}, FloatCase{" +NaN ", false, 0},
                                           FloatCase{".", false, 0}, FloatCase{"-.5", true, -0.5f},
                                           FloatCase{"1e", false, 0}, FloatCase{"0x10", false, 0},
                                           // only the first 31 characters count
                                           FloatCase{"1234567890123456789012345678901x", true, 1.2345679e30f}));

TEST(FloatText, DisplayIsSixSignificantDigitsWithoutTrailingZeros)
{
    EXPECT_EQ(FormatFloatForDisplay(0), "0");
    EXPECT_EQ(FormatFloatForDisplay(4), "4");
    EXPECT_EQ(FormatFloatForDisplay(20), "20");
    EXPECT_EQ(FormatFloatForDisplay(12.345f), "12.345");
    EXPECT_EQ(FormatFloatForDisplay(1.0f / 3), "0.333333");
}

enum { IDC_LIST = 10, IDC_AREA = 11, IDC_A = 12, IDC_B = 13, IDC_C = 14 };

const DialogTemplate kTemplate{
    1, "Test", 200, 120, "Verdana", 8, false, false,
    {
        {ControlKind::DropDownList, IDC_LIST, "", 5, 5, 60, 60},
        {ControlKind::DataArea, IDC_AREA, "", 5, 25, 100, 40},
        {ControlKind::ValueBox, IDC_A, "", 110, 5, 40, 12},
        {ControlKind::ValueBox, IDC_B, "", 110, 20, 40, 12},
        {ControlKind::ValueBox, IDC_C, "", 110, 35, 40, 12},
    }};

class ExchangeDialog : public CDialog {
public:
    ExchangeDialog() : CDialog(kTemplate) {}
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_LIST, list);
        DDX_Text(pDX, IDC_AREA, area);
        DDX_CBString(pDX, IDC_LIST, selection);
        DDX_Text(pDX, IDC_A, a);
        DDX_Text(pDX, IDC_B, b);
        DDX_Text(pDX, IDC_C, c);
    }
    CComboBox list;
    std::string area, selection;
    float a = 0, b = 0, c = 0;
};

using namespace dialog_driver;

class DataExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dlg.Create());
        for (const char* t : {"Alpha", "beta", "Bravo", "gamma"}) dlg.list.AddString(t);
        watcher = std::make_unique<BoxWatch>(dlg);
    }
    std::string AreaText() { return dlg.GetDlgItemText(IDC_AREA); }
    ExchangeDialog dlg;
    std::unique_ptr<BoxWatch> watcher;
};

TEST_F(DataExchange, SelectionStringPicksTheFirstCaseInsensitivePrefixMatch)
{
    struct Case {
        const char* member;
        int selectedBefore;
        int selectedAfter;
    } cases[] = {{"b", 0, 1}, {"BR", 0, 2}, {"gAm", 0, 3}, {"", 2, 2}, {"zeta", 1, 1}, {"Alphabet", 3, 3},
                 // the value of the exchange before, after the list was moved off it
                 {"b", 1, 1}, {"b", 3, 1}, {"b", 1, 1}};
    for (const Case& c : cases) {
        dlg.list.SetCurSel(c.selectedBefore);
        dlg.selection = c.member;
        dlg.UpdateData(FALSE);
        EXPECT_EQ(dlg.list.GetCurSel(), c.selectedAfter) << c.member;
    }
    dlg.list.SetCurSel(2);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.selection, "Bravo");
    dlg.list.SetCurSel(-1);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.selection, "");
}

TEST_F(DataExchange, RefusedValueStopsTheExchangeThere)
{
    dlg.a = 1;
    dlg.b = 2;
    dlg.c = 3;
    dlg.UpdateData(FALSE);
    SetText(dlg, IDC_A, "10");
    SetText(dlg, IDC_B, "ten");
    SetText(dlg, IDC_C, "30");
    EXPECT_EQ(dlg.UpdateData(TRUE), FALSE);
    EXPECT_EQ(dlg.a, 10);   // before the refusing entry: new value
    EXPECT_EQ(dlg.b, 2);    // the refusing entry keeps its value
    EXPECT_EQ(dlg.c, 3);    // after it: untouched
    const auto seen = watcher->TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "请键入一个数。");
    EXPECT_TRUE(HasFocus(dlg, IDC_B));
    EXPECT_EQ(SelectedText(dlg, IDC_B), "ten");
}

TEST_F(DataExchange, LongTextIsAppendedAndReadBackExactly)
{
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        dlg.UpdateData(TRUE);
        EXPECT_EQ(dlg.area, expected);
        dlg.area += "0A ";
        expected += "0A ";
        dlg.UpdateData(FALSE);
        EXPECT_EQ(AreaText().size(), expected.size());
    }
    EXPECT_EQ(AreaText(), expected);

    // What the user types there is read back.
    Select(dlg, IDC_AREA, expected.size(), expected.size());
    Type(dlg, IDC_AREA, "typed");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, expected + "typed");
    // A program write replaces a text that does not begin with what the area holds.
    dlg.area = "new";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(AreaText(), "new");
    dlg.area = "something else";
    dlg.UpdateData(TRUE); // the control's text wins
    EXPECT_EQ(dlg.area, "new");
    dlg.SetDlgItemText(IDC_AREA, "");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, "");
}

TEST_F(DataExchange, MemberAndAreaAgreeWhenTheUserEditsBetweenAppends)
{
    // Appends of received bytes interleaved with what the operator types: in the middle, at
    // the end, and a one-character replacement that keeps the length.
    dlg.area = "01 02 ";
    dlg.UpdateData(FALSE);
    Select(dlg, IDC_AREA, 6, 6);
    Type(dlg, IDC_AREA, "x");
    dlg.UpdateData(TRUE);
    dlg.area += "03 ";
    dlg.SetDlgItemText(IDC_AREA, dlg.area);
    EXPECT_EQ(AreaText(), "01 02 x03 ");
    EXPECT_EQ(dlg.area, "01 02 x03 ");

    Select(dlg, IDC_AREA, 1, 2);
    Type(dlg, IDC_AREA, "9"); // "01" becomes "09": same length, same ends
    dlg.area += "04 ";        // the member did not read the control first
    dlg.UpdateData(FALSE);
    EXPECT_EQ(AreaText(), "01 02 x03 04 ");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, AreaText());

    Select(dlg, IDC_AREA, 0, 0);
    PressDelete(dlg, IDC_AREA);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, "1 02 x03 04 ");

    // Typed in the middle: one longer, the middle changed.
    Select(dlg, IDC_AREA, 2, 2);
    Type(dlg, IDC_AREA, "z");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, "1 z02 x03 04 ");
}

TEST_F(DataExchange, AreaKeepsTheNewestTextUpToItsLimitAndTheMemberTheSame)
{
    SetAreaLimit(dlg, IDC_AREA, 4096);
    std::string all;
    for (int i = 0; i < 5000; ++i) {
        dlg.UpdateData(TRUE);
        ASSERT_EQ(dlg.area, AreaText());
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", i & 0xFF);
        dlg.area += hex;
        all += hex;
        dlg.SetDlgItemText(IDC_AREA, dlg.area);
        ASSERT_LE(AreaText().size(), 4096u + 3);
    }
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, AreaText());
    // What is kept is the end of everything received, cut at a whole hex pair.
    EXPECT_GE(dlg.area.size(), 4096u / 8 * 7 - 200);
    EXPECT_EQ(all.compare(all.size() - dlg.area.size(), dlg.area.size(), dlg.area), 0);
    EXPECT_EQ(dlg.area.size() % 3, 0u);

    // A write of a text over the limit keeps its end in both.
    dlg.area = all;
    dlg.UpdateData(FALSE);
    EXPECT_EQ(dlg.area, AreaText());
    EXPECT_LE(dlg.area.size(), 4096u);
}

TEST_F(DataExchange, AnAreaKeepsTheNewest4MiBInWholeLines)
{
    // 4.5 MiB of 32-byte lines: beyond 4 MiB the oldest whole lines go, down to 3.5 MiB.
    const std::string line = "00 11 22 33 44 55 66 77 88 99 \r\n";
    ASSERT_EQ(line.size(), 32u);
    std::string big;
    while (big.size() < (4u << 20) + (1u << 19)) big += line;
    dlg.area = big;
    dlg.UpdateData(FALSE);
    EXPECT_LE(dlg.area.size(), 3670016u);
    EXPECT_GT(dlg.area.size(), 3670016u - 64);
    EXPECT_EQ(dlg.area.substr(0, line.size()), line); // whole lines only
    EXPECT_EQ(big.compare(big.size() - dlg.area.size(), dlg.area.size(), dlg.area), 0);
    EXPECT_EQ(AreaText().size(), dlg.area.size());
    dlg.area += "AB ";
    dlg.UpdateData(FALSE);
    std::string back;
    std::swap(back, dlg.area);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, back);
}

TEST_F(DataExchange, UnchangedValueBoxesAndListsAreReadFromTheCacheAndChangedOnesAgain)
{
    dlg.a = 1.5f;
    dlg.UpdateData(FALSE);
    dlg.a = 99; // the member changed without a write: the exchange restores the control's value
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.a, 1.5f);
    SetText(dlg, IDC_A, "2.25");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.a, 2.25f);
    SetText(dlg, IDC_A, "");
    Type(dlg, IDC_A, "7");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.a, 7.0f);

    dlg.list.SetCurSel(0);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.selection, "Alpha");
    dlg.selection = "other";
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.selection, "Alpha");
    dlg.list.SetCurSel(3);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.selection, "gamma");
}

TEST_F(DataExchange, TimersArmAndDisarm)
{
    EXPECT_EQ(dlg.ArmedTimerInterval(1), 0u);
    dlg.SetTimer(1, 500);
    EXPECT_EQ(dlg.ArmedTimerInterval(1), 500u);
    EXPECT_EQ(dlg.KillTimer(1), TRUE);
    EXPECT_EQ(dlg.KillTimer(1), FALSE);
    EXPECT_EQ(dlg.ArmedTimerInterval(1), 0u);
}

} // namespace

#include "Dialog.h"
#include "support/ModalWatcher.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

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

class DataExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg.Create();
        for (const char* t : {"Alpha", "beta", "Bravo", "gamma"}) dlg.list.AddString(t);
    }
    QLineEdit* Box(int id) { return qobject_cast<QLineEdit*>(dlg.Control(id)); }
    ModalWatcher watcher;
    ExchangeDialog dlg;
};

TEST_F(DataExchange, SelectionStringPicksTheFirstCaseInsensitivePrefixMatch)
{
    struct Case {
        const char* member;
        int selectedBefore;
        int selectedAfter;
    } cases[] = {{"b", 0, 1}, {"BR", 0, 2}, {"gAm", 0, 3}, {"", 2, 2}, {"zeta", 1, 1}, {"Alphabet", 3, 3}};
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
    Box(IDC_A)->setText("10");
    Box(IDC_B)->setText("ten");
    Box(IDC_C)->setText("30");
    EXPECT_EQ(dlg.UpdateData(TRUE), FALSE);
    EXPECT_EQ(dlg.a, 10);   // before the refusing entry: new value
    EXPECT_EQ(dlg.b, 2);    // the refusing entry keeps its value
    EXPECT_EQ(dlg.c, 3);    // after it: untouched
    const auto seen = watcher.TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "请键入一个数。");
    EXPECT_EQ(dlg.focusWidget(), Box(IDC_B));
    EXPECT_EQ(Box(IDC_B)->selectedText(), "ten");
}

TEST_F(DataExchange, LongTextIsAppendedAndReadBackExactly)
{
    auto* area = qobject_cast<QPlainTextEdit*>(dlg.Control(IDC_AREA));
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        dlg.UpdateData(TRUE);
        EXPECT_EQ(dlg.area, expected);
        dlg.area += "0A ";
        expected += "0A ";
        dlg.UpdateData(FALSE);
    }
    // Appended text reaches the widget in batches, shortly after.
    EXPECT_TRUE(ProcessEventsUntil([&] { return area->toPlainText().size() == static_cast<int>(expected.size()); }));
    EXPECT_EQ(area->toPlainText().toStdString(), expected);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AREA), expected);

    // A read of the control's text shows what was appended at once.
    dlg.area += "FF ";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AREA), expected + "FF ");

    // What the user types there is read back.
    area->setPlainText("typed");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, "typed");
    dlg.area = "new";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(area->toPlainText().toStdString(), "new");
    dlg.SetDlgItemText(IDC_AREA, "");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.area, "");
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

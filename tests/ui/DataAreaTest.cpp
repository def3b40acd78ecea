// The data area widget: line breaks computed as text is added equal those of the whole text
// wrapped at once, every line fits, the oldest lines go at the limit, and the operator's keys,
// mouse, clipboard and the context menu edit the text exactly.

#include "DataArea.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies each line, so a list taken before a trim can still be compared after the area's text has
// changed.
std::vector<std::string> Lines(const DataArea& area)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < area.LineCount(); ++i) lines.emplace_back(area.Line(i));
    return lines;
}

// Types text the way a keyboard with those keys would (also characters beyond ASCII).
void Type(QWidget* widget, const QString& text)
{
    // Sends one key press for each UTF-16 unit and no release. The key code is unknown, so the
    // widget has to take the character from the event's text.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

class DataAreaWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Small enough that the tests' longer texts wrap; the window is shown so that the wrap
        // width is that of a laid-out viewport.
        area.resize(240, 120);
        area.show();
        (void)QTest::qWaitForWindowExposed(&area);
    }
    DataArea area;
};

TEST_F(DataAreaWidget, AppendedTextWrapsExactlyAsTheWholeTextAndEveryLineFits)
{
    // Hex pairs, a word longer than a line, hard line breaks and non-ASCII text.
    const std::vector<std::string> pieces = {"01 ", "02 ", "A5 ", "FF ", "x",  "0123456789ABCDEF0123456789ABCDEF0123456789 ",
                                             "\n", "ä ", "请键入 ", "  ", "\n\n", "7E "};
    std::string whole;
    // 60 rounds of 12 pieces make 720 appends, with 180 hard breaks among them. Pieces such as "x"
    // join the word that follows, so an append can change where the current last line has to
    // break.
    for (int round = 0; round < 60; ++round)
        for (const std::string& p : pieces) {
            area.Append(p);
            whole += p;
        }
    DataArea fresh;
    // The same size and a shown window give both areas the same wrap width; without that their
    // lines could differ for no fault of Append.
    fresh.resize(area.size());
    fresh.show();
    fresh.SetText(whole);
    EXPECT_EQ(area.Text(), whole);
    EXPECT_EQ(Lines(area), Lines(fresh));
    EXPECT_GT(area.LineCount(), 60u);

    const QFontMetricsF metrics(area.font());
    const qreal width = area.viewport()->width();
    for (const std::string& line : Lines(area)) {
        std::string shown = line;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back(); // blanks hang
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(shown)), width) << line;
    }
}

TEST_F(DataAreaWidget, HexTextBreaksBetweenPairs)
{
    std::string text;
    for (int i = 0; i < 200; ++i) text += "5A ";
    area.SetText(text);
    // The last line is left out, as it ends with the text and not at a break. Each pair takes
    // three bytes with its blank, so a line length divisible by three means no pair was split.
    for (size_t i = 0; i + 1 < area.LineCount(); ++i) {
        const std::string_view line = area.Line(i);
        ASSERT_EQ(line.size() % 3, 0u) << line;
        EXPECT_EQ(line.back(), ' ');
    }
}

TEST_F(DataAreaWidget, TrimDropsWholeOldestLinesAndKeepsTheBreaksOfTheRest)
{
    // 1500 appends of three bytes make 4500, well over the limit of 3000. Append leaves the
    // surplus in place, and TrimToLimit is what removes it.
    area.SetLimit(3000);
    std::string all;
    for (int i = 0; i < 1500; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", i & 0xFF);
        area.Append(hex);
        all += hex;
    }
    const std::vector<std::string> before = Lines(area);
    const size_t dropped = area.TrimToLimit();
    EXPECT_GT(dropped, 0u);
    // The trim goes below the limit, to seven eighths of it: 3000 / 8 * 7 = 2625 bytes, so at
    // least 1875 of the 4500 go. The slack spares a trim at every following append.
    EXPECT_LE(area.Text().size(), 3000u / 8 * 7);
    EXPECT_EQ(area.Text(), all.substr(dropped));
    const std::vector<std::string> after = Lines(area);
    ASSERT_LE(after.size(), before.size());
    // The remaining lines must equal the tail of the earlier list. A cut inside a line would shift
    // the text and move the breaks after it.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), before.end() - static_cast<long>(after.size())));
    EXPECT_EQ(area.TrimToLimit(), 0u);
}

TEST_F(DataAreaWidget, KeysEditSelectAndMoveByCharacters)
{
    area.setFocus();
    area.SetText("01 02 03 ");
    // Text set by the program does not count as the user's edit; the typing below does.
    EXPECT_FALSE(area.UserEdited());
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
    Type(&area, QString::fromUtf8("zä"));
    EXPECT_EQ(area.Text(), "01 02 03 zä");
    EXPECT_TRUE(area.UserEdited());
    QTest::keyClick(&area, Qt::Key_Backspace); // removes the whole two-byte character
    EXPECT_EQ(area.Text(), "01 02 03 z");
    QTest::keyClick(&area, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&area, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(area.SelectedText(), "01");
    // The first key replaces the selected "01" and the second inserts after it, which leaves the
    // cursor at offset 2, before the blank that Delete then removes.
    QTest::keyClicks(&area, "AB");
    EXPECT_EQ(area.Text(), "AB 02 03 z");
    QTest::keyClick(&area, Qt::Key_Delete);
    EXPECT_EQ(area.Text(), "AB02 03 z");
    QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(area.SelectedText(), area.Text());
}

TEST_F(DataAreaWidget, CopyCutAndPasteGoThroughTheClipboard)
{
    area.setFocus();
    area.SetText("01 02 03 ");
    // Offsets count from 0, so 3 to 6 covers "02 " with its blank; the second call extends the
    // selection from the first position.
    area.SetCursorPosition(3);
    area.SetCursorPosition(6, true);
    QTest::keyClick(&area, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "02 ");
    QTest::keyClick(&area, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(area.Text(), "01 03 ");
    // The cut leaves the cursor at offset 3, where a paste would merely restore the old text.
    // Moving to the end makes the paste show in the result.
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(area.Text(), "01 03 02 ");
}

TEST_F(DataAreaWidget, MouseSelectsAndDoubleClickTakesAWord)
{
    area.SetText("01 02 03 ");
    const QFontMetricsF metrics(area.font());
    const int y = static_cast<int>(metrics.height() / 2) + 1;
    // The point lies just past the fourth character, at the left edge of the "2". A double click
    // there falls inside the word "02", while a click rounds to the boundary at offset 4.
    const int x = 2 + static_cast<int>(metrics.horizontalAdvance("01 0"));
    QTest::mouseDClick(area.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    EXPECT_EQ(area.SelectedText(), "02");
    // This plain click drops the word selection and sets the anchor at 0, from which the Shift
    // click below extends to offset 4.
    QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
    EXPECT_EQ(area.CursorPosition(), 0u);
    QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(x, y));
    EXPECT_EQ(area.SelectedText(), "01 0");
}

TEST_F(DataAreaWidget, ASelectionAcrossASoftBreakIsPaintedOnEveryLineItCovers)
{
    std::string text;
    // Grows the text until it has three lines at the current font and width. It holds no newline,
    // so the first two lines end in soft breaks.
    while (area.LineCount() < 3) {
        text += "5A ";
        area.SetText(text);
    }
    area.SelectAll();
    const QImage image = area.viewport()->grab().toImage();
    const QColor highlight = area.palette().color(QPalette::Highlight);
    const QFontMetricsF metrics(area.font());
    for (int line = 0; line < 2; ++line) {
        const int y = 1 + static_cast<int>(metrics.height() * line + metrics.height() / 2);
        int highlighted = 0;
        // Counts pixels of exactly the highlight colour along the middle of the line. Glyph pixels
        // differ from it, which is why a third of the width is enough.
        for (int x = 0; x < image.width(); ++x) highlighted += image.pixelColor(x, y) == highlight;
        // The band spans the line's text, not one pixel at its start.
        EXPECT_GT(highlighted, image.width() / 3) << "line " << line;
    }
}

TEST_F(DataAreaWidget, AppendingLeavesTheViewAndTheCursorWhereTheyAre)
{
    area.setFocus();
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "33 ";
    area.SetText(text);
    area.verticalScrollBar()->setValue(5);
    area.SetCursorPosition(area.Text().size() / 2);
    // Read back after the cursor was placed, in case placing it scrolled the view; the comparison
    // is with the state just before the appends.
    const int view = area.verticalScrollBar()->value();
    const size_t cursor = area.CursorPosition();
    for (int i = 0; i < 500; ++i) area.Append("44 ");
    EXPECT_EQ(area.verticalScrollBar()->value(), view);
    EXPECT_EQ(area.CursorPosition(), cursor);
    // The scroll bar counts in lines: its largest value plus one page is the whole line count, so
    // the last page ends at the last line.
    EXPECT_EQ(area.verticalScrollBar()->maximum() + area.verticalScrollBar()->pageStep(),
              static_cast<int>(area.LineCount()));
}

TEST_F(DataAreaWidget, ContextMenuOffersSelectAll)
{
    area.SetText("01 02 ");
    // Armed before the event is sent, because a menu that runs its own event loop keeps sendEvent
    // from returning. The timer fires inside that loop, triggers the entry and closes the menu so
    // that the test can go on.
    QTimer::singleShot(50, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text().contains("Select")) action->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), area.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(area.viewport(), &event);
    EXPECT_EQ(area.SelectedText(), "01 02 ");
}

} // namespace

#pragma once
// DataArea: the editable multi-line text of a dialog's data areas, built so that its cost does
// not grow with what it holds.
//
// Principles of operation:
//  - The text is UTF-8 in one std::string, exactly what the control reads back; line breaks
//    for the display are computed here (word wrap at blanks, long words cut) and kept as a list
//    of line starts, so adding text re-wraps only the last line, and painting draws only the
//    visible lines. Nothing is laid out by a text engine for the whole text.
//  - Program writes (SetText, Append) never count as the user's edits; every change made by
//    the user (typing, deleting, pasting, cutting) raises UserEdited() until it is cleared and
//    calls onUserEdit.
//  - TrimToLimit drops the oldest whole lines once the text holds more than Limit() bytes, down
//    to seven eighths of it, and says how many bytes went (so a copy of the text can drop the
//    same). The control never trims by itself on a program write: the dialog's data exchange
//    decides when, so its member and the control stay equal.
//  - The operator can place the cursor, select with mouse or keyboard, copy, cut, paste and
//    type. Tab moves the focus; Enter and Esc are left to the dialog.

#include <QAbstractScrollArea>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DataArea : public QAbstractScrollArea {
public:
    // The newest 4 MiB of text are kept (over a million received bytes as hex text).
    static constexpr size_t kDefaultLimit = 4u << 20;

    explicit DataArea(QWidget* parent = nullptr);

    const std::string& Text() const { return m_text; }
    // Replaces the text; the cursor goes to its start and the view to the top.
    void SetText(std::string_view text);
    // Adds text at the end; the cursor, the selection and the view stay where they are.
    void Append(std::string_view text);

    size_t Limit() const { return m_limit; }
    void SetLimit(size_t bytes) { m_limit = bytes; }
    // Drops the oldest lines when the text is over the limit; returns the bytes dropped.
    size_t TrimToLimit();

    bool UserEdited() const { return m_userEdited; }
    void ClearUserEdited() { m_userEdited = false; }
    std::function<void()> onUserEdit;

    // The cursor and the selection, as byte offsets into Text().
    size_t CursorPosition() const { return m_cursor; }
    void SetCursorPosition(size_t position, bool keepAnchor = false);
    std::string SelectedText() const;
    void SelectAll();
    // Display lines after wrapping, and the first one shown.
    size_t LineCount() const { return m_lineStarts.size(); }
    size_t FirstVisibleLine() const;
    std::string_view Line(size_t index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void changeEvent(QEvent* event) override;

private:
    // Wraps again from display line `line` to the end.
    void Rewrap(size_t line);
    void UpdateScrollBar();
    void FontChanged();
    qreal Advance(size_t& position, size_t end) const;
    size_t LineOf(size_t position) const;
    size_t LineEnd(size_t line) const; // end of the line's visible text (before a '\n')
    qreal XOf(size_t position) const;
    size_t PositionAt(const QPoint& point) const;
    size_t PositionInLine(size_t line, qreal x) const;
    size_t NextChar(size_t position) const;
    size_t PreviousChar(size_t position) const;
    void EnsureCursorVisible();

    // User edits.
    void ReplaceSelection(std::string_view text);
    void DeleteSelection() { ReplaceSelection({}); }
    void Copy() const;
    void Paste();
    void UserChanged();

    std::string m_text;
    std::vector<uint32_t> m_lineStarts{0};
    size_t m_limit = kDefaultLimit;
    size_t m_cursor = 0;
    size_t m_anchor = 0;
    qreal m_goalX = -1; // kept while moving up and down
    bool m_userEdited = false;

    std::array<qreal, 128> m_asciiAdvance{};
    mutable std::unordered_map<char32_t, qreal> m_otherAdvance;
    int m_lineHeight = 13;
    int m_ascent = 10;
    int m_wrapWidth = 100;
    static constexpr int kMargin = 2;
};

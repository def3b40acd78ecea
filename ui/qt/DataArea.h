#pragma once
// DataArea: the editable multi-line text of a dialog's data areas, built so that its cost does
// not grow with what it holds.
//
// The text, its display lines, cursor and selection are a TextLayout (see there); this widget
// measures with its font, paints only the visible lines and feeds the layout the operator's
// keys, mouse, clipboard and input method. Tab moves the focus; Enter and Esc are left to the
// dialog. onUserEdit is called after every change made by the user.

#include "TextLayout.h"

#include <QAbstractScrollArea>

#include <functional>
#include <string>
#include <string_view>

class DataArea : public QAbstractScrollArea {
public:
    // The newest 4 MiB of text are kept (over a million received bytes as hex text).
    static constexpr size_t kDefaultLimit = TextLayout::kDefaultLimit;

    explicit DataArea(QWidget* parent = nullptr);

    const std::string& Text() const { return m_layout.Text(); }
    // Replaces the text; the cursor goes to its start and the view to the top.
    void SetText(std::string_view text);
    // Adds text at the end; the cursor, the selection and the view stay where they are.
    void Append(std::string_view text);

    size_t Limit() const { return m_layout.Limit(); }
    void SetLimit(size_t bytes) { m_layout.SetLimit(bytes); }
    // Drops the oldest lines when the text is over the limit; returns the bytes dropped.
    size_t TrimToLimit();

    bool UserEdited() const { return m_layout.UserEdited(); }
    void ClearUserEdited() { m_layout.ClearUserEdited(); }
    std::function<void()> onUserEdit;

    // The cursor and the selection, as byte offsets into Text().
    size_t CursorPosition() const { return m_layout.Cursor(); }
    void SetCursorPosition(size_t position, bool keepAnchor = false);
    std::string SelectedText() const { return m_layout.SelectedText(); }
    void SelectAll();
    // Display lines after wrapping, and the first one shown.
    size_t LineCount() const { return m_layout.LineCount(); }
    size_t FirstVisibleLine() const;
    std::string_view Line(size_t index) const { return m_layout.Line(index); }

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
    void UpdateScrollBar();
    void FontChanged();
    size_t PositionAt(const QPoint& point) const;
    void EnsureCursorVisible();
    // After the layout changed: scroll bar, cursor in view, repaint.
    void LayoutChanged(bool showCursor);

    // User edits.
    void ReplaceSelection(std::string_view text);
    void DeleteSelection() { ReplaceSelection({}); }
    void Copy() const;
    void Paste();
    void UserChanged();

    TextLayout m_layout;
    int m_lineHeight = 13;
    int m_ascent = 10;
    static constexpr int kMargin = 2;
};

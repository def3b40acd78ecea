/*
 * Shows and edits one UTF-8 byte string in a scrolling view, wrapped at the width of the viewport.
 * Cursor, anchor and line starts are byte offsets into that string, and the selection is what lies
 * between cursor and anchor. Rewrap turns the text into display lines; painting, mouse hits,
 * cursor moves and scrolling all find their place through those line starts, so a change of the
 * text must bring them up to date before a position is looked up. Typed, pasted and input-method
 * text goes through ReplaceSelection, which rewraps, trims to the limit and reports the edit,
 * while SetText and Append report nothing.
 */
#include "DataArea.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Bytes of the form 10xxxxxx carry on a UTF-8 character and never begin one: 0xA9 & 0xC0 is 0x80,
// but 0xC3 & 0xC0 is 0xC0.
bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

DataArea::DataArea(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt sends input method events only to widgets with this attribute; inputMethodEvent depends
    // on it.
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FontChanged();
}

// Measures the font anew and wraps the whole text again, since each width and the line height may
// have changed.
void DataArea::FontChanged()
{
    // Advances are summed per character, so the painter must not kern either.
    QFont f = font();
    f.setKerning(false);
    if (f != font()) {
        setFont(f); // comes back here through the font change event
        return;
    }
    // The painter in paintEvent starts with the viewport's font, which must be the one measured
    // here or the cursor would drift from the glyphs.
    viewport()->setFont(f);
    const QFontMetricsF metrics(f);
    // Control characters take no width, apart from the tab, which the next line sets to four
    // spaces.
    for (int c = 0; c < 128; ++c) m_asciiAdvance[c] = c < 0x20 ? 0.0 : metrics.horizontalAdvance(QChar(c));
    m_asciiAdvance['\t'] = 4 * metrics.horizontalAdvance(QChar(' '));
    // These widths were measured with the old font; Advance fills the table again as characters
    // turn up.
    m_otherAdvance.clear();
    // Never below 1, because the height of the viewport is divided by it.
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    m_ascent = static_cast<int>(std::ceil(metrics.ascent()));
    Rewrap(0);
}

void DataArea::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) FontChanged();
}

// Returns the width of the character at position and moves position past it. It reads no
// continuation byte at or beyond end, so end should lie on a character boundary. For C3 A9 the
// lead gives 3, and 3 << 6 | 0x29 is 0xE9.
qreal DataArea::Advance(size_t& position, size_t end) const
{
    const unsigned char lead = static_cast<unsigned char>(m_text[position]);
    if (lead < 0x80) {
        ++position;
        return m_asciiAdvance[lead];
    }
    // A stray continuation byte counts as a character of one byte and takes the width of the
    // replacement character, so a walk over malformed text still moves on.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 4 ? (lead & 0x07) : length == 3 ? (lead & 0x0F) : length == 2 ? (lead & 0x1F) : 0xFFFD;
    size_t i = 1;
    for (; i < length && position + i < end && IsContinuation(m_text[position + i]); ++i)
        code = (code << 6) | (static_cast<unsigned char>(m_text[position + i]) & 0x3F);
    if (i < length) code = 0xFFFD; // a sequence cut short shows as a replacement character
    position += i;
    auto it = m_otherAdvance.find(code);
    if (it == m_otherAdvance.end())
        it = m_otherAdvance.emplace(code, QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&code, 1))).first;
    return it->second;
}

// Rebuilds the line starts from the given line to the end of the text. The starts up to and
// including that line are kept and must still be right, and the list must hold at least one entry.
void DataArea::Rewrap(size_t line)
{
    line = std::min(line, m_lineStarts.size() - 1);
    m_lineStarts.resize(line + 1);
    const size_t n = m_text.size();
    size_t start = m_lineStarts[line];
    size_t pos = start;
    qreal width = 0;
    size_t breakAfter = start; // just after the last blank of the line, or the line's start
    while (pos < n) {
        const char c = m_text[pos];
        if (c == '\n') {
            ++pos;
            // A newline at the very end also opens a line, an empty one that starts at the text's
            // size, where the cursor can stand.
            m_lineStarts.push_back(static_cast<uint32_t>(pos));
            start = breakAfter = pos;
            width = 0;
            continue;
        }
        const size_t charStart = pos;
        const qreal w = Advance(pos, n);
        if (IsBlank(c) || c == '\r') { // blanks hang past the margin and never wrap
            width += w;
            breakAfter = pos;
            continue;
        }
        // The second condition keeps a character wider than the whole margin on a line of its own;
        // without it the break would fall at the line's own start.
        if (width + w > m_wrapWidth && charStart > start) {
            // Breaks after the last blank, or inside the word when the line has none. With room
            // for four equal characters, "ab cd" breaks at offset 3 and "abcdef" at offset 4.
            start = breakAfter > start ? breakAfter : charStart;
            m_lineStarts.push_back(static_cast<uint32_t>(start));
            breakAfter = start;
            width = 0;
            // The part carried over is measured again, including the character just read, as pos
            // already stands behind it.
            for (size_t p = start; p < pos;) width += Advance(p, pos);
            continue;
        }
        width += w;
    }
    UpdateScrollBar();
}

// The bar counts display lines and its value is the first one shown: 30 lines with 10 visible give
// a range of 0 to 20.
void DataArea::UpdateScrollBar()
{
    const int visible = std::max(1, viewport()->height() / m_lineHeight);
    const int lines = static_cast<int>(std::min<size_t>(m_lineStarts.size(), INT32_MAX));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, std::max(0, lines - visible));
}

// Replaces everything and clears the mark of a user edit; onUserEdit is not called.
void DataArea::SetText(std::string_view text)
{
    m_text.assign(text.data(), text.size());
    m_userEdited = false;
    m_cursor = m_anchor = 0;
    m_goalX = -1;
    m_lineStarts.assign(1, 0);
    Rewrap(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// Only the last line is wrapped again, since text added at the end leaves earlier breaks alone. As
// that line is measured from its start, a character split between two calls comes out whole.
// Cursor and scroll value stay as they are.
void DataArea::Append(std::string_view text)
{
    if (text.empty()) return;
    m_text.append(text.data(), text.size());
    Rewrap(m_lineStarts.size() - 1);
    viewport()->update();
}

// Cuts old text from the front once the limit is passed and returns the number of bytes removed, 0
// if none. It reads the line starts, so they must match the text when it is called.
size_t DataArea::TrimToLimit()
{
    if (m_text.size() <= m_limit) return 0;
    // Whole lines go, so the lines that stay keep their breaks.
    const size_t atLeast = m_text.size() - m_limit / 8 * 7;
    auto first = std::lower_bound(m_lineStarts.begin(), m_lineStarts.end(), atLeast);
    size_t drop = first == m_lineStarts.end() ? m_text.size() : *first;
    while (drop < m_text.size() && IsContinuation(m_text[drop])) ++drop;
    const size_t droppedLines = static_cast<size_t>(first - m_lineStarts.begin());
    m_text.erase(0, drop);
    if (first == m_lineStarts.end()) {
        m_lineStarts.assign(1, 0);
        Rewrap(0);
    } else {
        m_lineStarts.erase(m_lineStarts.begin(), first);
        for (uint32_t& s : m_lineStarts) s -= static_cast<uint32_t>(drop);
        // When drop was moved past continuation bytes, it lies beyond the first kept start and the
        // subtraction wraps round; the first line must begin at 0.
        m_lineStarts[0] = 0;
    }
    // A cursor or anchor inside the removed part lands at the new beginning.
    m_cursor = m_cursor > drop ? m_cursor - drop : 0;
    m_anchor = m_anchor > drop ? m_anchor - drop : 0;
    const int value = verticalScrollBar()->value();
    UpdateScrollBar();
    verticalScrollBar()->setValue(std::max(0, value - static_cast<int>(droppedLines)));
    viewport()->update();
    return drop;
}

size_t DataArea::FirstVisibleLine() const
{
    return static_cast<size_t>(verticalScrollBar()->value());
}

// The line without its line break, or an empty view past the last line. The view points into the
// text and does not outlive a change to it.
std::string_view DataArea::Line(size_t index) const
{
    if (index >= m_lineStarts.size()) return {};
    const size_t start = m_lineStarts[index];
    return std::string_view(m_text).substr(start, LineEnd(index) - start);
}

size_t DataArea::LineOf(size_t position) const
{
    const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return static_cast<size_t>(it - m_lineStarts.begin()) - 1;
}

// Leaves out a final \n or \r\n. At a soft break the end equals the next line's start, so blanks
// hanging past the margin belong to the line.
size_t DataArea::LineEnd(size_t line) const
{
    if (line + 1 >= m_lineStarts.size()) return m_text.size();
    size_t end = m_lineStarts[line + 1];
    if (end > 0 && m_text[end - 1] == '\n') {
        --end;
        if (end > m_lineStarts[line] && m_text[end - 1] == '\r') --end;
    }
    return end;
}

// Measured from the start of the position's line, without the margin, which the callers add.
qreal DataArea::XOf(size_t position) const
{
    const size_t line = LineOf(position);
    qreal x = 0;
    for (size_t p = m_lineStarts[line]; p < position;) x += Advance(p, position);
    return x;
}

size_t DataArea::PositionInLine(size_t line, qreal x) const
{
    const size_t start = m_lineStarts[line];
    size_t end = LineEnd(line);
    // At a soft break the last place on the line is before its last character.
    const bool soft = line + 1 < m_lineStarts.size() && end == m_lineStarts[line + 1];
    // The break offset itself would be taken by LineOf as the next line, and the cursor would jump
    // down.
    if (soft && end > start) end = PreviousChar(end);
    qreal at = 0;
    for (size_t p = start; p < end;) {
        const size_t here = p;
        const qreal w = Advance(p, end);
        // The nearer edge wins: on a character 10 wide, x = 4 lands before it and x = 6 after it.
        if (x < at + w / 2) return here;
        at += w;
    }
    return end;
}

// Points above the viewport count as its first visible line and points below the text as the last
// line. The 1 taken off matches the pixel that paintEvent leaves above the first line.
size_t DataArea::PositionAt(const QPoint& point) const
{
    const long line = static_cast<long>(FirstVisibleLine()) + std::max(0, point.y() - 1) / m_lineHeight;
    const size_t clamped = static_cast<size_t>(std::clamp<long>(line, 0, static_cast<long>(m_lineStarts.size()) - 1));
    return PositionInLine(clamped, point.x() - kMargin);
}

// Steps over a whole character, so a two-byte one moves the offset by 2; at the end of the text it
// stays there. PreviousChar does the same backwards and stops at 0.
size_t DataArea::NextChar(size_t position) const
{
    if (position >= m_text.size()) return m_text.size();
    ++position;
    while (position < m_text.size() && IsContinuation(m_text[position])) ++position;
    return position;
}

size_t DataArea::PreviousChar(size_t position) const
{
    if (position == 0) return 0;
    --position;
    while (position > 0 && IsContinuation(m_text[position])) --position;
    return position;
}

// Limits the position to the text and moves it back to the start of its character. With keepAnchor
// the selection stretches, otherwise it collapses. The goal column is left alone, so callers that
// move sideways reset it themselves.
void DataArea::SetCursorPosition(size_t position, bool keepAnchor)
{
    m_cursor = std::min(position, m_text.size());
    while (m_cursor > 0 && m_cursor < m_text.size() && IsContinuation(m_text[m_cursor])) --m_cursor;
    if (!keepAnchor) m_anchor = m_cursor;
    EnsureCursorVisible();
    viewport()->update();
}

std::string DataArea::SelectedText() const
{
    const size_t lo = std::min(m_cursor, m_anchor), hi = std::max(m_cursor, m_anchor);
    return m_text.substr(lo, hi - lo);
}

// Does not scroll to the cursor, so the view stays where the user was reading.
void DataArea::SelectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    viewport()->update();
}

void DataArea::EnsureCursorVisible()
{
    const int line = static_cast<int>(LineOf(m_cursor));
    const int visible = std::max(1, viewport()->height() / m_lineHeight);
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(line);
    else if (line >= bar->value() + visible)
        bar->setValue(line - visible + 1);
}

void DataArea::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    // Breaks depend on the width alone; a new height only changes how many lines fit, and so the
    // range of the scroll bar.
    if (width != m_wrapWidth) {
        m_wrapWidth = width;
        Rewrap(0);
    } else {
        UpdateScrollBar();
    }
}

void DataArea::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const size_t first = FirstVisibleLine();
    // Two more than fit whole, so that a line cut off at the bottom edge is drawn too.
    const size_t count = static_cast<size_t>(viewport()->height() / m_lineHeight + 2);
    const size_t lo = std::min(m_cursor, m_anchor), hi = std::max(m_cursor, m_anchor);
    for (size_t i = first; i < m_lineStarts.size() && i < first + count; ++i) {
        const int top = 1 + static_cast<int>(i - first) * m_lineHeight;
        const size_t start = m_lineStarts[i];
        const size_t end = LineEnd(i);
        const QString text = QString::fromUtf8(m_text.data() + start, static_cast<qsizetype>(end - start));
        const QPointF baseline(kMargin, top + m_ascent);
        // For the last line this is one past the text's size, which marks it as having no break
        // after it.
        const size_t next = i + 1 < m_lineStarts.size() ? m_lineStarts[i + 1] : m_text.size() + 1;
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(baseline, text);
        if (lo < hi && lo < next && hi > start) {
            const qreal x1 = kMargin + (lo > start ? XOf(lo) : 0);
            qreal x2 = kMargin + (hi < end ? XOf(hi) : XOf(end));
            if (hi > end && next <= m_text.size() && end < next) x2 += m_asciiAdvance[' ']; // the break is selected too
            const QRectF band(x1, top, std::max<qreal>(1, x2 - x1), m_lineHeight);
            painter.fillRect(band, pal.color(QPalette::Highlight));
            // The text is drawn a second time, clipped to the band, so a character only partly
            // inside it shows both colours. The restore lifts the clip for the lines that follow.
            painter.save();
            painter.setClipRect(band);
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(baseline, text);
            painter.restore();
        }
    }
    if (hasFocus()) {
        const size_t line = LineOf(m_cursor);
        if (line >= first && line < first + count) {
            const qreal x = kMargin + XOf(m_cursor);
            const int top = 1 + static_cast<int>(line - first) * m_lineHeight;
            painter.fillRect(QRectF(x, top, 1, m_lineHeight), pal.color(QPalette::Text));
        }
    }
}

// Puts text in place of the selection, or at the cursor when nothing is selected, and leaves the
// cursor behind it. With nothing to remove or insert it returns without reporting an edit.
void DataArea::ReplaceSelection(std::string_view text)
{
    const size_t lo = std::min(m_cursor, m_anchor), hi = std::max(m_cursor, m_anchor);
    if (lo == hi && text.empty()) return;
    // Looked up before the text changes, while the line starts still describe it.
    const size_t line = LineOf(lo);
    m_text.replace(lo, hi - lo, text.data(), text.size());
    m_cursor = m_anchor = lo + text.size();
    // A shorter first word may now fit on the line before.
    Rewrap(line >= 2 ? line - 2 : 0);
    // Trimming needs the fresh line starts and shifts the cursor, so it stands after the rewrap
    // and before the scroll to the cursor.
    TrimToLimit();
    m_goalX = -1;
    EnsureCursorVisible();
    viewport()->update();
    // Comes last, so the callback finds text, lines and cursor already settled.
    UserChanged();
}

void DataArea::UserChanged()
{
    m_userEdited = true;
    if (onUserEdit) onUserEdit();
}

// With nothing selected the clipboard keeps what it holds.
void DataArea::Copy() const
{
    const std::string selected = SelectedText();
    if (!selected.empty()) QApplication::clipboard()->setText(QString::fromStdString(selected));
}

void DataArea::Paste()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) ReplaceSelection(text.toStdString());
}

void DataArea::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->matches(QKeySequence::SelectAll)) return SelectAll();
    if (event->matches(QKeySequence::Copy)) return Copy();
    if (event->matches(QKeySequence::Cut)) {
        Copy();
        return DeleteSelection();
    }
    if (event->matches(QKeySequence::Paste)) return Paste();

    const size_t line = LineOf(m_cursor);
    const int visible = std::max(1, viewport()->height() / m_lineHeight);
    auto moveVertically = [&](long lines) {
        // The first vertical move remembers the cursor's x, and later ones aim for it: from x = 80
        // across a line only 30 wide, the cursor returns to 80 on the next long line. Sideways
        // moves, clicks and edits set it back to -1.
        if (m_goalX < 0) m_goalX = XOf(m_cursor);
        const long target = std::clamp<long>(static_cast<long>(line) + lines, 0, static_cast<long>(m_lineStarts.size()) - 1);
        const qreal goal = m_goalX;
        SetCursorPosition(PositionInLine(static_cast<size_t>(target), goal), shift);
        m_goalX = goal;
    };
    switch (event->key()) {
    case Qt::Key_Left:
        m_goalX = -1;
        // Without Shift, an existing selection collapses to its near edge instead of the cursor
        // moving by a character; Key_Right does the same at the other edge.
        return SetCursorPosition(!shift && m_cursor != m_anchor ? std::min(m_cursor, m_anchor) : PreviousChar(m_cursor), shift);
    case Qt::Key_Right:
        m_goalX = -1;
        return SetCursorPosition(!shift && m_cursor != m_anchor ? std::max(m_cursor, m_anchor) : NextChar(m_cursor), shift);
    case Qt::Key_Up: return moveVertically(-1);
    case Qt::Key_Down: return moveVertically(1);
    case Qt::Key_PageUp: return moveVertically(-visible);
    case Qt::Key_PageDown: return moveVertically(visible);
    case Qt::Key_Home:
        m_goalX = -1;
        return SetCursorPosition(control ? 0 : m_lineStarts[line], shift);
    case Qt::Key_End:
        m_goalX = -1;
        // 1e9 lies beyond the width of a line, so PositionInLine returns the last place on it,
        // which at a soft break is before the last character.
        return SetCursorPosition(control ? m_text.size() : PositionInLine(line, 1e9), shift);
    case Qt::Key_Backspace:
        // With no selection, the character before the cursor becomes one and is then deleted. At
        // the start of the text the anchor does not move and the selection stays empty.
        if (m_cursor == m_anchor) m_anchor = PreviousChar(m_cursor);
        return DeleteSelection();
    case Qt::Key_Delete:
        if (m_cursor == m_anchor) m_anchor = NextChar(m_cursor);
        return DeleteSelection();
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore(); // the dialog's keys
        return;
    default: break;
    }
    const QString text = event->text();
    // Only printable text is inserted, so control characters and Ctrl combinations fall through to
    // ignore() and reach the parent widget.
    if (!text.isEmpty() && !control && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
        ReplaceSelection(text.toStdString());
        return;
    }
    event->ignore();
}

void DataArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    m_goalX = -1;
    SetCursorPosition(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void DataArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) return;
    // The anchor stays where the button went down, so dragging stretches the selection from there.
    SetCursorPosition(PositionAt(event->position().toPoint()), true);
}

void DataArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // The word under the pointer: a run of characters without blanks.
    size_t lo = PositionAt(event->position().toPoint()), hi = lo;
    // Testing single bytes is enough: the separators are ASCII, and no byte of a longer UTF-8
    // character has an ASCII value.
    auto isWordByte = [this](size_t p) { return !IsBlank(m_text[p]) && m_text[p] != '\n' && m_text[p] != '\r'; };
    while (lo > 0 && isWordByte(lo - 1)) --lo;
    while (hi < m_text.size() && isWordByte(hi)) ++hi;
    m_anchor = lo;
    m_cursor = hi;
    viewport()->update();
}

void DataArea::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // The items are enabled by the state at the moment the menu opens; exec() then blocks until it
    // closes, so the menu can live on the stack.
    const bool selected = m_cursor != m_anchor;
    menu.addAction(tr("Cu&t"), this, [this] {
            Copy();
            DeleteSelection();
        })->setEnabled(selected);
    menu.addAction(tr("&Copy"), this, [this] { Copy(); })->setEnabled(selected);
    menu.addAction(tr("&Paste"), this, [this] { Paste(); })
        ->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addAction(tr("&Delete"), this, [this] { DeleteSelection(); })->setEnabled(selected);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, [this] { SelectAll(); })->setEnabled(!m_text.empty());
    menu.exec(event->globalPos());
}

// The cursor is painted only while the widget has focus, so gaining focus, like losing it, needs a
// repaint.
void DataArea::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void DataArea::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void DataArea::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text enters the document; text still being composed is not shown.
    if (!event->commitString().isEmpty()) ReplaceSelection(event->commitString().toStdString());
    event->accept();
}

QVariant DataArea::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        const size_t line = LineOf(m_cursor);
        const long top = 1 + (static_cast<long>(line) - static_cast<long>(FirstVisibleLine())) * m_lineHeight;
        return QRect(static_cast<int>(kMargin + XOf(m_cursor)), static_cast<int>(top), 1, m_lineHeight);
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

/*
 * Shows a TextLayout in a Qt scroll area and turns keys, mouse, clipboard and input method into
 * calls on it. The layout holds text, cursor and selection; the vertical scroll bar's value is the
 * first visible display line, from which painting, hit testing and the cursor rectangle count.
 * When the number of lines changes, the bar's range is set before its value. User edits end by
 * calling onUserEdit; SetText, Append and TrimToLimit do not.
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

DataArea::DataArea(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setBackgroundRole(QPalette::Base);
    // paintEvent draws only text, highlights and cursor, and relies on Qt to clear the background
    // first.
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FontChanged();
}

// A font with kerning is replaced first: setFont leads to a nested call, which finds the fonts
// equal and does the measuring, so the outer call has nothing left to do.
void DataArea::FontChanged()
{
    // Advances are summed per character, so the painter must not kern either.
    QFont f = font();
    f.setKerning(false);
    if (f != font()) {
        setFont(f); // comes back here through the font change event
        return;
    }
    viewport()->setFont(f);
    const QFontMetricsF metrics(f);
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    m_ascent = static_cast<int>(std::ceil(metrics.ascent()));
    // The lambda holds its own copy of the metrics, because the layout keeps calling it after this
    // function returns.
    m_layout.SetMeasure([metrics](char32_t c) { return metrics.horizontalAdvance(QString::fromUcs4(&c, 1)); });
    UpdateScrollBar();
}

void DataArea::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) FontChanged();
}

// With a viewport height of 205, a line height of 20 and 25 display lines, 10 lines fit and the
// range is 0 to 15.
void DataArea::UpdateScrollBar()
{
    const int visible = std::max(1, viewport()->height() / m_lineHeight);
    const int lines = static_cast<int>(std::min<size_t>(m_layout.LineCount(), INT32_MAX));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, std::max(0, lines - visible));
}

void DataArea::LayoutChanged(bool showCursor)
{
    // The range must be current before the cursor is scrolled to, because the bar clamps values to
    // its range.
    UpdateScrollBar();
    if (showCursor) EnsureCursorVisible();
    viewport()->update();
}

void DataArea::SetText(std::string_view text)
{
    m_layout.SetText(text);
    UpdateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void DataArea::Append(std::string_view text)
{
    if (text.empty()) return;
    m_layout.Append(text);
    LayoutChanged(false);
}

size_t DataArea::TrimToLimit()
{
    size_t droppedLines = 0;
    const size_t drop = m_layout.TrimToLimit(&droppedLines);
    if (drop == 0) return 0;
    // Read before the range shrinks, which could clamp it. Value 40 with 30 lines dropped becomes
    // 10, so the same text stays at the top.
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

size_t DataArea::PositionAt(const QPoint& point) const
{
    const long line = static_cast<long>(FirstVisibleLine()) + std::max(0, point.y() - 1) / m_lineHeight;
    const size_t clamped = static_cast<size_t>(std::clamp<long>(line, 0, static_cast<long>(m_layout.LineCount()) - 1));
    return m_layout.PositionInLine(clamped, point.x() - kMargin);
}

void DataArea::SetCursorPosition(size_t position, bool keepAnchor)
{
    m_layout.SetCursor(position, keepAnchor);
    EnsureCursorVisible();
    viewport()->update();
}

void DataArea::SelectAll()
{
    m_layout.SelectAll();
    viewport()->update();
}

void DataArea::EnsureCursorVisible()
{
    const int line = static_cast<int>(m_layout.LineOf(m_layout.Cursor()));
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
    m_layout.SetWrapWidth(std::max(1, viewport()->width() - 2 * kMargin));
    // Needed even when the wrap width is unchanged, since the height decides how many lines fit.
    UpdateScrollBar();
}

void DataArea::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const size_t first = FirstVisibleLine();
    // The extra lines cover one cut off at the bottom: at height 205 and line height 20, the
    // eleventh line starts at 201.
    const size_t count = static_cast<size_t>(viewport()->height() / m_lineHeight + 2);
    const size_t lo = m_layout.SelectionStart(), hi = m_layout.SelectionEnd();
    const std::string& text = m_layout.Text();
    for (size_t i = first; i < m_layout.LineCount() && i < first + count; ++i) {
        const int top = 1 + static_cast<int>(i - first) * m_lineHeight;
        const size_t start = m_layout.LineStart(i);
        const size_t end = m_layout.LineEnd(i);
        const QString line = QString::fromUtf8(text.data() + start, static_cast<qsizetype>(end - start));
        const QPointF baseline(kMargin, top + m_ascent);
        const size_t next = m_layout.NextLineStart(i);
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(baseline, line);
        if (lo < hi && lo < next && hi > start) {
            const qreal x1 = kMargin + (lo > start ? m_layout.XOnLine(i, lo) : 0);
            // XOf would not do here: at a soft break it takes `end` as the next line's start and
            // gives 0.
            qreal x2 = kMargin + m_layout.XOnLine(i, std::min(hi, end));
            // At a soft break `end` equals `next`, and on the last line `next` lies past the text,
            // so neither gets the extra space.
            if (hi > end && next <= text.size() && end < next) x2 += m_layout.SpaceWidth(); // the break is selected too
            const QRectF band(x1, top, std::max<qreal>(1, x2 - x1), m_lineHeight);
            painter.fillRect(band, pal.color(QPalette::Highlight));
            painter.save();
            // The whole line is drawn again in the highlight's text colour but clipped to the
            // band, so selected letters stay exactly where they were.
            painter.setClipRect(band);
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(baseline, line);
            painter.restore();
        }
    }
    if (hasFocus()) {
        const size_t line = m_layout.LineOf(m_layout.Cursor());
        if (line >= first && line < first + count) {
            const qreal x = kMargin + m_layout.XOf(m_layout.Cursor());
            const int top = 1 + static_cast<int>(line - first) * m_lineHeight;
            painter.fillRect(QRectF(x, top, 1, m_lineHeight), pal.color(QPalette::Text));
        }
    }
}

void DataArea::ReplaceSelection(std::string_view text)
{
    // The layout makes no change in this case, so onUserEdit must not be called for it.
    if (!m_layout.HasSelection() && text.empty()) return;
    m_layout.ReplaceSelection(text);
    LayoutChanged(true);
    // Comes last, so the handler finds the layout and scroll bar up to date.
    UserChanged();
}

void DataArea::UserChanged()
{
    if (onUserEdit) onUserEdit();
}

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

// Tries the clipboard and select-all shortcuts first, then moving and deleting keys, then
// printable text. Other keys are ignored, which in Qt passes them to the parent widget.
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

    const size_t page = static_cast<size_t>(std::max(1, viewport()->height() / m_lineHeight));
    using Move = TextLayout::Move;
    auto move = [&](Move m, size_t lines = 1) {
        m_layout.MoveCursor(m, shift, lines);
        EnsureCursorVisible();
        viewport()->update();
    };
    switch (event->key()) {
    case Qt::Key_Left: return move(Move::Left);
    case Qt::Key_Right: return move(Move::Right);
    case Qt::Key_Up: return move(Move::Up);
    case Qt::Key_Down: return move(Move::Down);
    case Qt::Key_PageUp: return move(Move::Up, page);
    case Qt::Key_PageDown: return move(Move::Down, page);
    case Qt::Key_Home: return move(control ? Move::TextStart : Move::LineStart);
    case Qt::Key_End: return move(control ? Move::TextEnd : Move::LineEnd);
    case Qt::Key_Backspace:
        // With nothing to delete, this return keeps onUserEdit from reporting an edit.
        if (!m_layout.HasSelection() && m_layout.Cursor() == 0) return;
        m_layout.DeleteBackward();
        LayoutChanged(true);
        return UserChanged();
    case Qt::Key_Delete:
        if (!m_layout.HasSelection() && m_layout.Cursor() == m_layout.Text().size()) return;
        m_layout.DeleteForward();
        LayoutChanged(true);
        return UserChanged();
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
    if (!text.isEmpty() && !control && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
        ReplaceSelection(text.toStdString());
        return;
    }
    event->ignore();
}

void DataArea::mousePressEvent(QMouseEvent* event)
{
    // A right click leaves the selection alone, so the context menu can act on it.
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    SetCursorPosition(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void DataArea::mouseMoveEvent(QMouseEvent* event)
{
    // During a move Qt reports the held buttons in buttons(), not button(). The anchor stays, so
    // dragging extends the selection.
    if (!(event->buttons() & Qt::LeftButton)) return;
    SetCursorPosition(PositionAt(event->position().toPoint()), true);
}

void DataArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_layout.SelectWordAt(PositionAt(event->position().toPoint()));
    viewport()->update();
}

void DataArea::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu can live on the stack because exec returns only once it has closed.
    QMenu menu(this);
    const bool selected = m_layout.HasSelection();
    menu.addAction(tr("Cu&t"), this, [this] {
            Copy();
            DeleteSelection();
        })->setEnabled(selected);
    menu.addAction(tr("&Copy"), this, [this] { Copy(); })->setEnabled(selected);
    menu.addAction(tr("&Paste"), this, [this] { Paste(); })
        ->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addAction(tr("&Delete"), this, [this] { DeleteSelection(); })->setEnabled(selected);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, [this] { SelectAll(); })->setEnabled(!m_layout.Text().empty());
    menu.exec(event->globalPos());
}

void DataArea::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The cursor is drawn only with the focus, so a change needs a repaint.
    viewport()->update();
}

void DataArea::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void DataArea::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text enters the layout; text still being composed is left out.
    if (!event->commitString().isEmpty()) ReplaceSelection(event->commitString().toStdString());
    event->accept();
}

QVariant DataArea::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        const size_t line = m_layout.LineOf(m_layout.Cursor());
        const long top = 1 + (static_cast<long>(line) - static_cast<long>(FirstVisibleLine())) * m_lineHeight;
        return QRect(static_cast<int>(kMargin + m_layout.XOf(m_layout.Cursor())), static_cast<int>(top), 1,
                     m_lineHeight);
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

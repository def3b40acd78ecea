/*
 * Keeps display line breaks, cursor and selection in step with a UTF-8 text. A change of text,
 * font or width ends in Rewrap, which measures characters through Advance and rebuilds the line
 * starts from a given line on; TrimToLimit shifts the starts of the lines it keeps. Position and
 * line queries read that list, so it must begin with 0 and match the text before they run. The
 * user's insertions and deletions meet in ReplaceSelection.
 */
#include "TextLayout.h"

#include <algorithm>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void TextLayout::SetMeasure(Measure measure)
{
    m_measure = std::move(measure);
    // Control characters measure zero, and so does everything while no measure is set. The tab is
    // derived from the space afterwards, so this loop has to run first.
    for (int c = 0; c < 128; ++c) m_asciiAdvance[c] = c < 0x20 || !m_measure ? 0.0 : m_measure(static_cast<char32_t>(c));
    m_asciiAdvance['\t'] = 4 * m_asciiAdvance[' '];
    m_otherAdvance.clear();
    Rewrap(0);
}

void TextLayout::SetWrapWidth(double width)
{
    if (width == m_wrapWidth) return;
    m_wrapWidth = width;
    Rewrap(0);
}

// Decodes the character at `position`, which must be below `end`, and moves `position` past it.
// Even malformed input moves it by at least one byte, so the loops built on it finish. An `end`
// inside a character yields the replacement character's width.
double TextLayout::Advance(size_t& position, size_t end) const
{
    const unsigned char lead = static_cast<unsigned char>(m_text[position]);
    if (lead < 0x80) {
        ++position;
        return m_asciiAdvance[lead];
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 4 ? (lead & 0x07) : length == 3 ? (lead & 0x0F) : length == 2 ? (lead & 0x1F) : 0xFFFD;
    size_t i = 1;
    // Six bits join at each step: the bytes E2 82 AC give 0x2, then 0x82, then 0x20AC.
    for (; i < length && position + i < end && IsContinuation(m_text[position + i]); ++i)
        code = (code << 6) | (static_cast<unsigned char>(m_text[position + i]) & 0x3F);
    if (i < length) code = 0xFFFD; // a sequence cut short shows as a replacement character
    position += i;
    auto it = m_otherAdvance.find(code);
    if (it == m_otherAdvance.end()) it = m_otherAdvance.emplace(code, m_measure ? m_measure(code) : 0.0).first;
    return it->second;
}

// Keeps the starts up to `line` and finds the later ones in one pass. With wrap width 5 and one
// unit per character, "ab cdef" overflows at 'e' (5 + 1 > 5); the break falls back to 3, after the
// blank, and the new line already holds "cde", width 3.
void TextLayout::Rewrap(size_t line)
{
    line = std::min(line, m_lineStarts.size() - 1);
    m_lineStarts.resize(line + 1);
    const size_t n = m_text.size();
    size_t start = m_lineStarts[line];
    size_t pos = start;
    double width = 0;
    size_t breakAfter = start; // just after the last blank of the line, or the line's start
    while (pos < n) {
        const char c = m_text[pos];
        if (c == '\n') {
            ++pos;
            m_lineStarts.push_back(static_cast<uint32_t>(pos));
            start = breakAfter = pos;
            width = 0;
            continue;
        }
        const size_t charStart = pos;
        const double w = Advance(pos, n);
        if (IsBlank(c) || c == '\r') { // blanks hang past the margin and never wrap
            width += w;
            breakAfter = pos;
            continue;
        }
        // A character wider than the whole line stays on it: without `charStart > start` an empty
        // line would be pushed before it.
        if (width + w > m_wrapWidth && charStart > start) {
            start = breakAfter > start ? breakAfter : charStart;
            m_lineStarts.push_back(static_cast<uint32_t>(start));
            breakAfter = start;
            width = 0;
            for (size_t p = start; p < pos;) width += Advance(p, pos);
            continue;
        }
        width += w;
    }
}

void TextLayout::SetText(std::string_view text)
{
    m_text.assign(text.data(), text.size());
    m_userEdited = false;
    m_cursor = m_anchor = 0;
    m_goalX = -1;
    m_lineStarts.assign(1, 0);
    Rewrap(0);
}

void TextLayout::Append(std::string_view text)
{
    if (text.empty()) return;
    m_text.append(text.data(), text.size());
    Rewrap(m_lineStarts.size() - 1);
}

size_t TextLayout::TrimToLimit(size_t* droppedLines)
{
    if (m_text.size() <= m_limit) return 0;
    // Whole lines go, so the lines that stay keep their breaks.
    const size_t atLeast = m_text.size() - m_limit / 8 * 7;
    // With a limit of 800 and 1000 bytes of text, at least 300 bytes go, and the cut moves on to
    // the next line start. The slack this leaves keeps the next small addition from trimming
    // again.
    auto first = std::lower_bound(m_lineStarts.begin(), m_lineStarts.end(), atLeast);
    size_t drop = first == m_lineStarts.end() ? m_text.size() : *first;
    while (drop < m_text.size() && IsContinuation(m_text[drop])) ++drop;
    if (droppedLines) *droppedLines += static_cast<size_t>(first - m_lineStarts.begin());
    m_text.erase(0, drop);
    if (first == m_lineStarts.end()) {
        m_lineStarts.assign(1, 0);
        Rewrap(0);
    } else {
        m_lineStarts.erase(m_lineStarts.begin(), first);
        for (uint32_t& s : m_lineStarts) s -= static_cast<uint32_t>(drop);
        // If `drop` was moved past continuation bytes, the subtraction wraps around for the first
        // kept line, and LineOf needs the list to begin at 0.
        m_lineStarts[0] = 0;
    }
    m_cursor = m_cursor > drop ? m_cursor - drop : 0;
    m_anchor = m_anchor > drop ? m_anchor - drop : 0;
    return drop;
}

size_t TextLayout::NextLineStart(size_t line) const
{
    return line + 1 < m_lineStarts.size() ? m_lineStarts[line + 1] : m_text.size() + 1;
}

std::string_view TextLayout::Line(size_t line) const
{
    if (line >= m_lineStarts.size()) return {};
    const size_t start = m_lineStarts[line];
    return std::string_view(m_text).substr(start, LineEnd(line) - start);
}

size_t TextLayout::LineOf(size_t position) const
{
    const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return static_cast<size_t>(it - m_lineStarts.begin()) - 1;
}

size_t TextLayout::LineEnd(size_t line) const
{
    if (line + 1 >= m_lineStarts.size()) return m_text.size();
    size_t end = m_lineStarts[line + 1];
    if (end > 0 && m_text[end - 1] == '\n') {
        --end;
        if (end > m_lineStarts[line] && m_text[end - 1] == '\r') --end;
    }
    return end;
}

double TextLayout::XOf(size_t position) const
{
    return XOnLine(LineOf(position), position);
}

double TextLayout::XOnLine(size_t line, size_t position) const
{
    double x = 0;
    for (size_t p = m_lineStarts[line]; p < position;) x += Advance(p, position);
    return x;
}

// The middle of each character decides: with widths of 10, x = 14 is past the first middle (5) but
// not the second (15), so the place between the two is returned. An x beyond the text gives the
// end.
size_t TextLayout::PositionInLine(size_t line, double x) const
{
    const size_t start = m_lineStarts[line];
    size_t end = LineEnd(line);
    // At a soft break the last place on the line is before its last character.
    const bool soft = line + 1 < m_lineStarts.size() && end == m_lineStarts[line + 1];
    // LineOf counts the break itself as the next line, so returning it would move the cursor down.
    if (soft && end > start) end = PreviousChar(end);
    double at = 0;
    for (size_t p = start; p < end;) {
        const size_t here = p;
        const double w = Advance(p, end);
        if (x < at + w / 2) return here;
        at += w;
    }
    return end;
}

size_t TextLayout::NextChar(size_t position) const
{
    if (position >= m_text.size()) return m_text.size();
    ++position;
    while (position < m_text.size() && IsContinuation(m_text[position])) ++position;
    return position;
}

size_t TextLayout::PreviousChar(size_t position) const
{
    if (position == 0) return 0;
    --position;
    while (position > 0 && IsContinuation(m_text[position])) --position;
    return position;
}

void TextLayout::SetCursor(size_t position, bool extend)
{
    m_cursor = std::min(position, m_text.size());
    while (m_cursor > 0 && m_cursor < m_text.size() && IsContinuation(m_text[m_cursor])) --m_cursor;
    if (!extend) m_anchor = m_cursor;
    m_goalX = -1;
}

void TextLayout::Select(size_t anchor, size_t cursor)
{
    SetCursor(anchor);
    SetCursor(cursor, true);
}

std::string TextLayout::SelectedText() const
{
    return m_text.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

void TextLayout::SelectWordAt(size_t position)
{
    // Growing both ways means a position just after a word still selects it; amid blanks the
    // selection is empty.
    size_t lo = std::min(position, m_text.size()), hi = lo;
    auto isWordByte = [this](size_t p) { return !IsBlank(m_text[p]) && m_text[p] != '\n' && m_text[p] != '\r'; };
    while (lo > 0 && isWordByte(lo - 1)) --lo;
    while (hi < m_text.size() && isWordByte(hi)) ++hi;
    m_anchor = lo;
    m_cursor = hi;
    m_goalX = -1;
}

void TextLayout::MoveCursor(Move move, bool extend, size_t lines)
{
    const size_t line = LineOf(m_cursor);
    switch (move) {
    case Move::Left:
        SetCursor(!extend && HasSelection() ? SelectionStart() : PreviousChar(m_cursor), extend);
        return;
    case Move::Right:
        SetCursor(!extend && HasSelection() ? SelectionEnd() : NextChar(m_cursor), extend);
        return;
    case Move::Up:
    case Move::Down: {
        if (m_goalX < 0) m_goalX = XOf(m_cursor);
        const long step = static_cast<long>(lines) * (move == Move::Up ? -1 : 1);
        const long target =
            std::clamp<long>(static_cast<long>(line) + step, 0, static_cast<long>(m_lineStarts.size()) - 1);
        // SetCursor clears the goal, so it is saved and put back. Passing a short line then does
        // not lose the column.
        const double goal = m_goalX;
        SetCursor(PositionInLine(static_cast<size_t>(target), goal), extend);
        m_goalX = goal;
        return;
    }
    case Move::LineStart: SetCursor(m_lineStarts[line], extend); return;
    case Move::LineEnd: SetCursor(PositionInLine(line, 1e18), extend); return;
    case Move::TextStart: SetCursor(0, extend); return;
    case Move::TextEnd: SetCursor(m_text.size(), extend); return;
    }
}

void TextLayout::ReplaceSelection(std::string_view text)
{
    const size_t lo = SelectionStart(), hi = SelectionEnd();
    if (lo == hi && text.empty()) return;
    const size_t line = LineOf(lo);
    m_text.replace(lo, hi - lo, text.data(), text.size());
    // Set before the trim, which shifts both by the bytes it drops.
    m_cursor = m_anchor = lo + text.size();
    // A shorter first word may now fit on the line before.
    Rewrap(line >= 2 ? line - 2 : 0);
    TrimToLimit();
    m_goalX = -1;
    m_userEdited = true;
}

void TextLayout::DeleteBackward()
{
    // At the start of the text both stay equal, and ReplaceSelection returns without marking an
    // edit.
    if (!HasSelection()) m_anchor = PreviousChar(m_cursor);
    ReplaceSelection({});
}

void TextLayout::DeleteForward()
{
    if (!HasSelection()) m_anchor = NextChar(m_cursor);
    ReplaceSelection({});
}

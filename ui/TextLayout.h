#pragma once
// TextLayout: the text, its display lines, the cursor and the selection of a data area, apart
// from any window system (the Qt widget and the Windows window draw and feed it).
//
// Principles of operation:
//  - The text is UTF-8 in one std::string, exactly what the area reads back; line breaks for
//    the display are computed here (word wrap at blanks, long words cut, hard line ends) and
//    kept as a list of line starts, so adding text re-wraps only the last line. Widths come
//    from the window system's font through SetMeasure (cached per character).
//  - Program writes (SetText, Append) never count as the user's edits; the user's changes
//    (ReplaceSelection, DeleteBackward, DeleteForward) raise UserEdited() until it is cleared.
//  - TrimToLimit drops the oldest whole lines once the text holds more than Limit() bytes, down
//    to seven eighths of it, and says how many bytes (and display lines) went. Program writes
//    never trim by themselves: the dialog's data exchange decides when, so its member and the
//    area stay equal. A user's edit trims at once.
//  - Cursor and anchor are byte offsets at character starts; the selection lies between them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TextLayout {
public:
    // The newest 4 MiB of text are kept (over a million received bytes as hex text).
    static constexpr size_t kDefaultLimit = 4u << 20;

    // The width of one character in the area's font.
    using Measure = std::function<double(char32_t)>;
    void SetMeasure(Measure measure);
    void SetWrapWidth(double width);
    double WrapWidth() const { return m_wrapWidth; }

    const std::string& Text() const { return m_text; }
    // Replaces the text; the cursor goes to its start.
    void SetText(std::string_view text);
    // Adds text at the end; the cursor and the selection stay where they are.
    void Append(std::string_view text);

    size_t Limit() const { return m_limit; }
    void SetLimit(size_t bytes) { m_limit = bytes; }
    // Drops the oldest lines when the text is over the limit; returns the bytes dropped and
    // adds the display lines dropped to `droppedLines`.
    size_t TrimToLimit(size_t* droppedLines = nullptr);

    bool UserEdited() const { return m_userEdited; }
    void ClearUserEdited() { m_userEdited = false; }

    size_t Cursor() const { return m_cursor; }
    size_t Anchor() const { return m_anchor; }
    bool HasSelection() const { return m_cursor != m_anchor; }
    size_t SelectionStart() const { return m_cursor < m_anchor ? m_cursor : m_anchor; }
    size_t SelectionEnd() const { return m_cursor < m_anchor ? m_anchor : m_cursor; }
    // Places the cursor (at the start of the character there); `extend` keeps the anchor.
    void SetCursor(size_t position, bool extend = false);
    void Select(size_t anchor, size_t cursor);
    std::string SelectedText() const;
    void SelectAll() { Select(0, m_text.size()); }
    // Selects the word at `position`: a run of characters without blanks or line ends.
    void SelectWordAt(size_t position);

    enum class Move { Left, Right, Up, Down, LineStart, LineEnd, TextStart, TextEnd };
    // Moves the cursor as the keys do; `lines` counts the lines for Up and Down (a page).
    void MoveCursor(Move move, bool extend, size_t lines = 1);

    // The user's edits.
    void ReplaceSelection(std::string_view text);
    void DeleteBackward();
    void DeleteForward();

    // Display lines after wrapping.
    size_t LineCount() const { return m_lineStarts.size(); }
    size_t LineStart(size_t line) const { return m_lineStarts[line]; }
    // The start of the next line, or the text's size + 1 for the last one.
    size_t NextLineStart(size_t line) const;
    // End of the line's visible text (before its line end).
    size_t LineEnd(size_t line) const;
    std::string_view Line(size_t line) const;
    size_t LineOf(size_t position) const;
    // Horizontal offset of `position` within its line.
    double XOf(size_t position) const;
    // Horizontal offset of `position` on display line `line` (its end included, where a soft
    // break makes that position the next line's start).
    double XOnLine(size_t line, size_t position) const;
    // The place nearest to `x` on `line`.
    size_t PositionInLine(size_t line, double x) const;
    double SpaceWidth() const { return m_asciiAdvance[' ']; }

    size_t NextChar(size_t position) const;
    size_t PreviousChar(size_t position) const;

private:
    // Wraps again from display line `line` to the end.
    void Rewrap(size_t line);
    double Advance(size_t& position, size_t end) const;

    std::string m_text;
    std::vector<uint32_t> m_lineStarts{0};
    size_t m_limit = kDefaultLimit;
    size_t m_cursor = 0;
    size_t m_anchor = 0;
    double m_goalX = -1; // kept while moving up and down
    bool m_userEdited = false;

    Measure m_measure;
    std::array<double, 128> m_asciiAdvance{};
    mutable std::unordered_map<char32_t, double> m_otherAdvance;
    double m_wrapWidth = 100;
};

/*
 * Decides how a data area is brought in line with a member string: it compares the two cheaply,
 * then appends the new tail or replaces the whole text. The window functions do the actual
 * changes, and a window that is no data area is left alone.
 */
#include "DataAreaText.h"

#include "DataAreaWindow.h"

namespace {

constexpr size_t kCompareWindow = 64;

// Whether `value` begins with what the area holds: by length and the first and last bytes, in
// full after an edit by the user.
bool BeginsWithHeld(const std::string& value, const TextLayout& layout)
{
    const std::string& held = layout.Text();
    // Also keeps the offsets below inside `value`.
    if (value.size() < held.size()) return false;
    if (layout.UserEdited()) return value.compare(0, held.size(), held) == 0;
    const size_t head = std::min(held.size(), kCompareWindow);
    if (value.compare(0, head, held, 0, head) != 0) return false;
    // For 1000 held bytes this compares bytes 936 to 999.
    const size_t tail = std::min(held.size(), kCompareWindow);
    return value.compare(held.size() - tail, tail, held, held.size() - tail, tail) == 0;
}

// DataAreaText returns a reference, so it needs a lasting string for windows without a layout.
const std::string kNone;

} // namespace

bool IsDataArea(HWND control)
{
    return DataAreaLayoutOf(control) != nullptr;
}

const std::string& DataAreaText(HWND area)
{
    const TextLayout* layout = DataAreaLayoutOf(area);
    return layout ? layout->Text() : kNone;
}

bool DataAreaHolds(HWND area, const std::string& member)
{
    const TextLayout* layout = DataAreaLayoutOf(area);
    return layout && member.size() == layout->Text().size() && BeginsWithHeld(member, *layout);
}

void WriteDataAreaText(HWND area, const std::string& value)
{
    const TextLayout* layout = DataAreaLayoutOf(area);
    if (!layout) return;
    // Taken before the append, which makes the held text longer.
    const size_t held = layout->Text().size();
    if (BeginsWithHeld(value, *layout))
        DataAreaAppend(area, std::string_view(value).substr(held));
    else
        DataAreaSetText(area, value);
    DataAreaClearUserEdited(area);
}

void DataAreaAgreed(HWND area)
{
    DataAreaClearUserEdited(area);
}

size_t TrimDataArea(HWND area)
{
    return DataAreaTrim(area);
}

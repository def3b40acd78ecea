#include "DataAreaText.h"

#include "TextConversion.h"

#include <map>

namespace {

constexpr size_t kAreaLimit = 4u << 20;
constexpr size_t kAreaTrimTo = kAreaLimit - (kAreaLimit >> 3);
constexpr size_t kCompareWindow = 64;

struct AreaRecord {
    std::string held;        // what the control holds, as the program knows it
    bool userEdited = false; // the user changed the text since the last exchange: compare in full
};

std::map<HWND, AreaRecord>& Records()
{
    static std::map<HWND, AreaRecord> records;
    return records;
}

AreaRecord& RecordOf(HWND area)
{
    auto [it, added] = Records().try_emplace(area);
    if (added) ::SendMessageW(area, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    AreaRecord& r = it->second;
    if (::SendMessageW(area, EM_GETMODIFY, 0, 0)) {
        r.held = WindowTextOf(area);
        r.userEdited = true;
        ::SendMessageW(area, EM_SETMODIFY, FALSE, 0);
    }
    return r;
}

// Whether `value` begins with what the area holds: by length and the first and last bytes, in
// full after an edit by the user (the program itself only appends or replaces).
bool BeginsWithHeld(const std::string& value, const AreaRecord& r)
{
    const std::string& held = r.held;
    if (value.size() < held.size()) return false;
    if (r.userEdited) return value.compare(0, held.size(), held) == 0;
    const size_t head = std::min(held.size(), kCompareWindow);
    if (value.compare(0, head, held, 0, head) != 0) return false;
    const size_t tail = std::min(held.size(), kCompareWindow);
    return value.compare(held.size() - tail, tail, held, held.size() - tail, tail) == 0;
}

} // namespace

bool IsDataArea(HWND control)
{
    wchar_t cls[16] = {};
    ::GetClassNameW(control, cls, 16);
    return _wcsicmp(cls, L"Edit") == 0 && (::GetWindowLongPtrW(control, GWL_STYLE) & ES_MULTILINE);
}

const std::string& DataAreaText(HWND area)
{
    return RecordOf(area).held;
}

bool DataAreaHolds(HWND area, const std::string& member)
{
    const AreaRecord& r = RecordOf(area);
    return member.size() == r.held.size() && BeginsWithHeld(member, r);
}

void WriteDataAreaText(HWND area, const std::string& value)
{
    AreaRecord& r = RecordOf(area);
    if (BeginsWithHeld(value, r)) {
        if (value.size() > r.held.size()) {
            const std::wstring tail = WideFromUtf8(value.substr(r.held.size()));
            const int end = ::GetWindowTextLengthW(area);
            ::SendMessageW(area, EM_SETSEL, end, end);
            ::SendMessageW(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(tail.c_str()));
        }
    } else {
        ::SetWindowTextW(area, WideFromUtf8(value).c_str());
    }
    r.held = value;
    ::SendMessageW(area, EM_SETMODIFY, FALSE, 0);
}

void DataAreaAgreed(HWND area)
{
    RecordOf(area).userEdited = false;
}

size_t TrimDataArea(HWND area)
{
    AreaRecord& r = RecordOf(area);
    if (r.held.size() <= kAreaLimit) return 0;
    size_t cut = r.held.size() - kAreaTrimTo;
    const size_t lineEnd = r.held.find('\n', cut);
    cut = lineEnd == std::string::npos ? cut : lineEnd + 1;
    WriteDataAreaText(area, r.held.substr(cut));
    return cut;
}

/*
 * Shows the common Save As or Open dialog through one shared function, which picks the flags and
 * the system call by its first argument and returns an empty string when the dialog is cancelled
 * or fails.
 */
#include "SaveFileDialog.h"

#include "TextConversion.h"

#include <commdlg.h>

namespace {

// The common dialog of `save` or open, its path field holding `suggested`.
std::string AskFile(bool save, HWND owner, const wchar_t* title, const wchar_t* filter, const wchar_t* extension,
                    const std::string& suggested)
{
    wchar_t path[MAX_PATH * 4] = L"";
    std::wstring wide = WideFromUtf8(suggested);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    // The strict comparison leaves room for the closing zero, already in the zeroed buffer. A
    // suggestion that does not fit is dropped whole, not cut, and the field opens empty.
    if (wide.size() < sizeof path / sizeof path[0]) wide.copy(path, wide.size());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path / sizeof path[0];
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!(save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn))) return {};
    return Utf8FromWide(path);
}

} // namespace

std::string AskSaveFile(HWND owner, const wchar_t* title, const wchar_t* filter, const wchar_t* extension,
                        const std::string& suggested)
{
    return AskFile(true, owner, title, filter, extension, suggested);
}

std::string AskOpenFile(HWND owner, const wchar_t* title, const wchar_t* filter)
{
    return AskFile(false, owner, title, filter, nullptr, "");
}

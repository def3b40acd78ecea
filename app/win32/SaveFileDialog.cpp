#include "SaveFileDialog.h"

#include "TextConversion.h"

#include <commdlg.h>

std::string AskSaveFile(HWND owner, const wchar_t* title, const wchar_t* filter, const wchar_t* extension,
                        const std::string& suggested)
{
    wchar_t path[MAX_PATH * 4] = L"";
    std::wstring wide = WideFromUtf8(suggested);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.size() < sizeof path / sizeof path[0]) wide.copy(path, wide.size());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path / sizeof path[0];
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameW(&ofn)) return {};
    return Utf8FromWide(path);
}

std::string AskOpenFile(HWND owner, const wchar_t* title, const wchar_t* filter)
{
    wchar_t path[MAX_PATH * 4] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path / sizeof path[0];
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&ofn)) return {};
    return Utf8FromWide(path);
}

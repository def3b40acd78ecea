// A file opened by the shell's handler for its kind (the browser for HTML).
#include "TextConversion.h"
#include "Win32Api.h"

#include <shellapi.h>

#include <string>

bool OpenWithSystem(const std::string& path)
{
    const HINSTANCE done = ::ShellExecuteW(nullptr, L"open", WideFromUtf8(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Above 32: the shell took it.
    return reinterpret_cast<INT_PTR>(done) > 32;
}

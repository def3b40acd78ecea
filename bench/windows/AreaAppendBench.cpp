// The cost of one received byte in a data area of the Windows build, by how much the area holds:
// through the exchange (the dialog's path: save, append 3 characters, load), against the
// reference of appending the same 3 characters at the end of the system's multi-line edit
// control of the same size holding the same text.
//   bench_area_append [appends per size [all]]   (under Wine: scripts/wine-prefix.sh)
#include "Dialog.h"
#include "windows/AreaDialog.h"
#include "TextConversion.h"

#include <cstdio>
#include <cstdlib>

namespace {

double Now()
{
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Received text as the dialog writes it: "XX " per byte, no line ends.
std::string HexText(size_t size)
{
    std::string text;
    while (text.size() < size) text += "5A ";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    std::printf("%10s %16s %20s %8s\n", "held", "data area (ms)", "system edit (ms)", "ratio");
    for (size_t size : {size_t(10000), size_t(100000), size_t(1000000)}) {
        // The 1 MB reference takes minutes under Wine; pass a second argument to include it.
        if (size > 100000 && argc < 3) break;
        AreaDialog dlg;
        dlg.Create();
        ::ShowWindow(dlg.GetSafeHwnd(), SW_SHOW);
        dlg.text = HexText(size);
        dlg.UpdateData(FALSE);
        double start = Now();
        for (int i = 0; i < rounds; ++i) {
            dlg.UpdateData(TRUE);
            dlg.text += "5A ";
            dlg.UpdateData(FALSE);
        }
        const double exchange = (Now() - start) / rounds * 1000;
        std::printf("%10zu %16.4f", size, exchange);
        std::fflush(stdout);

        RECT place;
        ::GetWindowRect(dlg.Control(kArea), &place);
        HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
                                      0, 0, place.right - place.left, place.bottom - place.top, dlg.GetSafeHwnd(),
                                      nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(edit, WM_SETFONT, ::SendMessageW(dlg.Control(kArea), WM_GETFONT, 0, 0), FALSE);
        ::SendMessageW(edit, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
        ::SetWindowTextW(edit, WideFromUtf8(HexText(size)).c_str());
        start = Now();
        for (int i = 0; i < rounds; ++i) {
            const int end = ::GetWindowTextLengthW(edit);
            ::SendMessageW(edit, EM_SETSEL, end, end);
            ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"5A "));
        }
        const double control = (Now() - start) / rounds * 1000;
        ::DestroyWindow(edit);
        std::printf(" %20.4f %8.3f\n", control, exchange / control);
        std::fflush(stdout);
    }
    return 0;
}

// Reception through the real path of the Windows build: the peer (COM<B>, the other end of a
// null-modem pair of pseudo-terminals) streams N bytes into the port that the dialog opened
// (COM<A>: the channel's monitor, the hand-over to the dialog's thread, the byte handler, the
// Receive Data Area). The reference, in the same run: the same stream read from COM<A> by a
// bare overlapped ReadFile loop, Wine's own serial read, with nothing behind it. For each size:
// bytes/s, the multiple of a 115200-baud line (11 520 bytes/s), and the dialog's share of the
// bare read's rate.
//
//   build-windows/bench/windows/bench_intake.exe [sizes...]   default: 10000 100000 1000000
//   (under Wine: scripts/test-windows.sh build build-windows bench/windows/bench_intake.exe)
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "TextConversion.h"
#include "resource.h"
#include "windows/ComPeer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLineByteRate = 115200.0 / 10.0;
constexpr int kGiveUpSeconds = 120;

const unsigned kDialogCom = ComFromEnvironment("VELMOR_TEST_COM_A", 7);
const unsigned kPeerCom = ComFromEnvironment("VELMOR_TEST_COM_B", 8);

// The peer writes `total` bytes in blocks, as fast as the line takes them. The peer's port is
// opened (and drained) before the clock starts.
std::thread StartStream(std::unique_ptr<ComPeer> peer, size_t total)
{
    return std::thread([peer = std::move(peer), total] {
        std::vector<uint8_t> block(4096);
        for (size_t sent = 0; sent < total;) {
            const size_t n = std::min(block.size(), total - sent);
            block.resize(n);
            for (size_t i = 0; i < n; ++i) block[i] = static_cast<uint8_t>((sent + i) * 7);
            peer->Write(block);
            sent += n;
        }
    });
}

// The dialog: Open on COM<A>, then the stream; seconds until every byte is in the area.
double DialogSeconds(size_t total, size_t& received)
{
    auto dlg = std::make_unique<CConfigDlg>();
    g_ConfigApp.m_pMainWnd = dlg.get();
    if (!dlg->Create()) return -1;
    ::ShowWindow(dlg->GetSafeHwnd(), SW_SHOW);
    const std::wstring name = WideFromUtf8("COM" + std::to_string(kDialogCom));
    ::SendMessageW(dlg->Control(IDC_PORT), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    ::SendMessageW(dlg->Control(IDC_OPEN), BM_CLICK, 0, 0);
    dlg->PumpMessagesUntil([] { return false; }, 100);
    if (dlg->GetDlgItemText(IDC_OPEN) != "Close") return -1;

    auto line = std::make_unique<ComPeer>(kPeerCom);
    const auto start = Clock::now();
    std::thread peer = StartStream(std::move(line), total);
    const auto limit = start + std::chrono::seconds(kGiveUpSeconds);
    dlg->PumpMessagesUntil([&] { return dlg->ReceivedText().size() >= 3 * total || Clock::now() > limit; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    received = dlg->ReceivedText().size() / 3;
    ::SendMessageW(dlg->Control(IDC_OPEN), BM_CLICK, 0, 0); // Close: the peer's writes end
    peer.join();
    // Destroying the main dialog ends the program (as closing it does): it is hidden and left,
    // so that the bare read and the next size still run and print.
    ::ShowWindow(dlg->GetSafeHwnd(), SW_HIDE);
    g_ConfigApp.m_pMainWnd = nullptr;
    dlg.release();
    return seconds;
}

// Wine's own read of the same stream: overlapped ReadFile of what comes, nothing else.
double BareReadSeconds(size_t total)
{
    const std::string name = "\\\\.\\COM" + std::to_string(kDialogCom);
    HANDLE port = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) return -1;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 20;
    t.ReadTotalTimeoutConstant = 1000;
    ::SetCommTimeouts(port, &t);
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto line = std::make_unique<ComPeer>(kPeerCom);
    const auto start = Clock::now();
    std::thread peer = StartStream(std::move(line), total);
    std::vector<uint8_t> buffer(4096);
    size_t got = 0;
    const auto limit = start + std::chrono::seconds(kGiveUpSeconds);
    while (got < total && Clock::now() < limit) {
        DWORD n = 0;
        ::ResetEvent(ov.hEvent);
        if (!::ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(port, &ov, &n, TRUE)) break;
        }
        got += n;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peer.join();
    ::CloseHandle(ov.hEvent);
    ::CloseHandle(port);
    return got == total ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    g_ConfigApp.SetAppName("velmor-config");
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    std::printf("%10s %10s %12s %14s %14s %12s\n", "bytes", "received", "dialog B/s", "x 115200 line", "bare read B/s",
                "dialog/bare");
    for (size_t size : sizes) {
        size_t received = 0;
        const double dialog = DialogSeconds(size, received);
        const double bare = BareReadSeconds(size);
        if (dialog <= 0) {
            std::fprintf(stderr, "bench_intake: the dialog could not open COM%u\n", kDialogCom);
            return 1;
        }
        const double rate = received / dialog;
        const double bareRate = bare > 0 ? size / bare : 0;
        std::printf("%10zu %10zu %12.0f %14.2f %14.0f %12.3f%s\n", size, received, rate, rate / kLineByteRate, bareRate,
                    bareRate > 0 ? rate / bareRate : 0.0, received < size ? "  (gave up)" : "");
        std::fflush(stdout);
    }
    return 0;
}

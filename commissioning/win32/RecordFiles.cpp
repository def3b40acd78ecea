/*
 * Reads and replaces whole files and locks records through the Win32 API, with UTF-8 paths
 * converted to UTF-16 for each call. WriteWholeFile() fills and flushes a temporary file beside
 * the target, then moves it over the target. RecordLock locks one byte of a hidden file next to
 * the record, and its open handle is the lock: closing it gives the record up. System errors come
 * back as text through ErrorText(), so the code must be fetched before another call can overwrite
 * it.
 */
#include "RecordFiles.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

std::wstring Wide(const std::string& utf8)
{
    // MultiByteToWideChar() treats a length of zero as an error, so the empty string is answered
    // here. The first call below measures, the second converts.
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string ErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    // Inserts are ignored because no arguments are passed for messages that contain placeholders.
    // The system allocates the buffer, which is why LocalFree() must follow.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<size_t>(bytes > 0 ? bytes : 0));
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
    }
    if (text) LocalFree(text);
    // System messages end in a period and a line break, which would disturb the line they are put
    // into.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(code) : out;
}

size_t LastSeparator(const std::string& path)
{
    // Windows accepts both separators, even mixed in one path.
    return path.find_last_of("/\\");
}

// The lock file's byte that is held: far past what the file holds, so that the holder's name
// at its start stays readable to the run that is refused.
constexpr DWORD kLockedByteLow = 0x7FFFFFFF;

} // namespace

std::string LinkTarget(const std::string& path)
{
    // Records on Windows are plain files; a link is written through by the system itself.
    return path;
}

bool ReadTextFile(const std::string& path, size_t maxBytes, std::string& text, bool& exists, std::string& error)
{
    text.clear();
    exists = false;
    // Sharing everything lets the read succeed while another program has the file open for
    // writing, as long as that program shares reading.
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A missing folder counts as a missing file: true, with exists false.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        error = ErrorText(code);
        return false;
    }
    exists = true;
    LARGE_INTEGER size{};
    // Pipes and consoles can be opened by name as well; they are refused before their size is
    // asked for.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        error = "is no regular file";
        return false;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        CloseHandle(file);
        error = "is larger than " + std::to_string(maxBytes / 1024) + " KiB";
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            error = ErrorText(GetLastError());
            CloseHandle(file);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, n);
        // The size checked above is that of the moment of opening; this holds the bound when the
        // file grows while it is read.
        if (text.size() > maxBytes) {
            CloseHandle(file);
            error = "is larger than " + std::to_string(maxBytes / 1024) + " KiB";
            return false;
        }
    }
    CloseHandle(file);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error)
{
    const std::wstring target = Wide(path);
    // In the target's own folder the move stays on one volume and is a rename, not a copy. The
    // process number keeps the temporary files of two runs apart.
    const std::wstring temporary = target + L".partial-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = path + ": " + ErrorText(GetLastError());
        return false;
    }
    size_t done = 0;
    DWORD failure = 0;
    while (done < text.size()) {
        // WriteFile() counts in a DWORD, so a size_t must be cut down first: 2.5 MiB goes out in
        // three calls of at most 1 MiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        DWORD n = 0;
        if (!WriteFile(file, text.data() + done, chunk, &n, nullptr) || n == 0) {
            failure = GetLastError();
            break;
        }
        done += n;
    }
    const bool written = done == text.size() && FlushFileBuffers(file);
    // Fetched before CloseHandle() can replace it. If it is still 0, as when a write succeeds with
    // no bytes, ERROR_WRITE_FAULT is reported below.
    if (written == false && failure == 0) failure = GetLastError();
    // Must come before the move: the file was opened without sharing, so it cannot be renamed
    // while this handle is open.
    CloseHandle(file);
    if (!written || !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = path + ": " + ErrorText(written ? GetLastError() : (failure ? failure : ERROR_WRITE_FAULT));
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

RecordLock::~RecordLock()
{
    Release();
}

RecordLock::RecordLock(RecordLock&& other) noexcept : m_handle(other.m_handle)
{
    // The emptied source no longer closes the handle, so the lock has one owner.
    other.m_handle = nullptr;
}

RecordLock& RecordLock::operator=(RecordLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

void RecordLock::Release()
{
    // Windows drops the byte lock with the handle, also when the process ends. The lock file
    // itself remains for the next run.
    if (m_handle) CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool RecordLock::Held() const
{
    return m_handle != nullptr;
}

bool RecordLock::Take(const std::string& recordPath, std::string& error, const char* holder)
{
    // "C:\data\a.txt" gives "C:\data\.a.txt.lock", and a bare "a.txt" gives ".\.a.txt.lock".
    const size_t slash = LastSeparator(recordPath);
    const std::string folder = slash == std::string::npos ? std::string(".") : recordPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? recordPath : recordPath.substr(slash + 1);
    const std::string lockPath = folder + "\\." + name + ".lock";
    // Shared for reading and writing so that a second run can open it too, is refused by the lock
    // and can still read the holder's name. OPEN_ALWAYS keeps what the file holds.
    const HANDLE file = CreateFileW(Wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lockPath + ": " + ErrorText(GetLastError());
        return false;
    }
    OVERLAPPED at{};
    at.Offset = kLockedByteLow;
    // Fails at once instead of waiting for the holder. The lock goes with this handle, so a second
    // Take() of a held record is refused within the same process too.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        char text[64] = {};
        DWORD n = 0;
        // An offset of zero reads from the start of the file, where the holder's name is.
        OVERLAPPED start{};
        const bool read = ReadFile(file, text, sizeof text - 1, &n, &start) && n > 0;
        std::string who = read ? std::string(text, n) : std::string("another run");
        while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
        error = "held by " + who;
        CloseHandle(file);
        return false;
    }
    const std::string me = std::string(holder) + ", process " + std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    OVERLAPPED start{};
    // The hold is what counts; the holder's name is only for the message of a second run.
    if (WriteFile(file, me.data(), static_cast<DWORD>(me.size()), &written, &start)) {
        // The file is cut after the new name, or a shorter name would leave the tail of a longer
        // one behind it.
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(me.size());
        if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    }
    // Given up only now that the new lock is held, so a failed Take() leaves the earlier one in
    // force.
    Release();
    m_handle = file;
    return true;
}

#include "SessionLog.h"


#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "TextConversion.h"
#include "Win32Api.h"

#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string Reason(const std::string& path, int error)
{
    return path + ": " + std::strerror(error);
}

// Takes what the C library wrote down to the disk itself.
bool SyncToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    return ::_commit(::_fileno(file)) == 0;
#else
    return ::fdatasync(::fileno(file)) == 0;
#endif
}

// Shortens the file to its first `length` bytes (a file that cannot be shortened stays).
void CutTo(std::FILE* file, uint64_t length)
{
#ifdef _WIN32
    ::_chsize_s(::_fileno(file), static_cast<long long>(length));
#else
    if (::ftruncate(::fileno(file), static_cast<off_t>(length)) != 0) return;
#endif
}

const char* const kNotAFile = "not a regular file (a pipe, a device or a socket cannot hold a log)";
const char* const kFileGone = "the file is no longer there (removed, or moved away with its folder)";

// Creates (or empties) the log's file. Only a regular file is taken, and nothing here waits
// for a reader: a named pipe would hold the dialog's thread until one came.
std::FILE* CreateRegularFile(const std::string& path, std::string& error)
{
#ifdef _WIN32
    // Our paths are UTF-8; the narrow function would read them in the system's code page.
    std::FILE* file = ::_wfopen(WideFromUtf8(path).c_str(), L"wb");
    if (!file) {
        error = Reason(path, errno);
        return nullptr;
    }
    if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)))) != FILE_TYPE_DISK) {
        std::fclose(file);
        error = path + ": " + kNotAFile;
        return nullptr;
    }
    return file;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + ": " + kNotAFile;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A pipe that came in between, with no reader.
        error = errno == ENXIO ? path + ": " + kNotAFile : Reason(path, errno);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": " + kNotAFile;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        error = Reason(path, errno);
        ::close(fd);
    }
    return file;
#endif
}

// Whether `file` is still the file at `path`: a row written to a file that was removed (or
// moved away with its folder) is lost, however well it was written.
bool StillAtPath(std::FILE* file, const std::string& path)
{
#ifdef _WIN32
    (void)file;
    struct _stat64 st {};
    return ::_wstat64(WideFromUtf8(path).c_str(), &st) == 0;
#else
    struct stat open {}, named {};
    if (::fstat(::fileno(file), &open) != 0 || open.st_nlink == 0) return false;
    return ::stat(path.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
#endif
}

} // namespace

SessionLog::~SessionLog()
{
    Close();
}

bool SessionLog::Open(const std::string& path, std::string& error)
{
    Close();
    std::FILE* file = CreateRegularFile(path, error);
    if (!file) return false;
    m_file = file;
    m_path = path;
    m_written = 0;
    return Put(SampleCsvHeader(), error);
}

bool SessionLog::Put(const std::string& text, std::string& error)
{
    if (!m_file) {
        error = "the log is not open";
        return false;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() || !SyncToDisk(m_file)) {
        error = Reason(m_path, errno ? errno : EIO);
        // Part of the row may have reached the file before the disk was full: cut it off, so
        // that the log holds whole rows only. What the C library still holds goes with it.
        std::fflush(m_file);
        CutTo(m_file, m_written);
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    m_written += text.size();
    if (!StillAtPath(m_file, m_path)) {
        error = m_path + ": " + kFileGone;
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool SessionLog::Write(const SampleRow& row, std::string& error)
{
    return Put(SampleCsvRow(row), error);
}

void SessionLog::Close()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

/*
 * Creates the log's file, takes its bytes to the disk, cuts it back to a length and tells whether
 * its path still names it, using POSIX calls. The caller owns the stream CreateRegularFile returns
 * and must close it.
 */
#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool SyncToDisk(std::FILE* file)
{
    // The C library's buffer must reach the kernel first; fdatasync knows nothing of it.
    if (std::fflush(file) != 0) return false;
    return ::fdatasync(::fileno(file)) == 0;
}

void CutTo(std::FILE* file, uint64_t length)
{
    if (::ftruncate(::fileno(file), static_cast<off_t>(length)) != 0) return;
}

std::FILE* CreateRegularFile(const std::string& path, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + ": " + kLogNotAFile;
        return nullptr;
    }
    // Without O_NONBLOCK, opening a pipe with no reader would wait.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A pipe that came in between, with no reader.
        error = errno == ENXIO ? path + ": " + kLogNotAFile : LogFileReason(path, errno);
        return nullptr;
    }
    // Checks what was really opened, as the path may have changed since the first check.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": " + kLogNotAFile;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        error = LogFileReason(path, errno);
        ::close(fd);
    }
    return file;
}

bool StillAtPath(std::FILE* file, const std::string& path)
{
    struct stat open {}, named {};
    // A removed file stays open with a link count of 0.
    if (::fstat(::fileno(file), &open) != 0 || open.st_nlink == 0) return false;
    return ::stat(path.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

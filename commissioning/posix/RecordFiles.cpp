/*
 * Reads and replaces whole files on POSIX systems and keeps a second run off a record.
 * WriteWholeFile() fills a temporary file beside the target and renames it over the target, so a
 * reader finds the old text or the new one. RecordLock holds its flock() on a separate hidden
 * file, because the rename puts a new file under the record's name and a lock on the old one would
 * no longer guard it. Both resolve links first, so a record reached through a link has the same
 * lock.
 */
#include "RecordFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

std::string FolderOf(const std::string& path)
{
    // "a.txt" gives ".", "/a.txt" gives "/", "/data/a.txt" gives "/data".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string LinkTarget(const std::string& path)
{
    std::string at = path;
    // The bound ends a circle of links. A name that does not exist is returned as it is, so a
    // dangling link leads to the file it names.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) return at;
        // readlink() adds no terminating zero, so the length must come from n.
        const std::string named(target, static_cast<size_t>(n));
        // A relative link counts from its own folder: "/a/x" pointing to "../b/y" becomes
        // "/a/../b/y".
        at = named[0] == '/' ? named : FolderOf(at) + "/" + named;
    }
    return at;
}

bool ReadTextFile(const std::string& path, size_t maxBytes, std::string& text, bool& exists, std::string& error)
{
    text.clear();
    exists = false;
    // Not blocking: a FIFO opens at once and is then refused for what it is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is no failure: the result is true with exists false and an empty text.
        if (errno == ENOENT) return true;
        error = std::strerror(errno);
        return false;
    }
    exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "is no regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        error = "is larger than " + std::to_string(maxBytes / 1024) + " KiB";
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > maxBytes) { // it grew while read
            ::close(fd);
            error = "is larger than " + std::to_string(maxBytes / 1024) + " KiB";
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error)
{
    // Beside the file the link names, so that the rename replaces that file, not the link.
    const std::string target = LinkTarget(path);
    // The same folder means the same file system, which rename() needs; the process number keeps
    // two runs' temporary files apart.
    const std::string temporary = target + ".partial-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // write() may take only part of the text, so the loop goes on from what was taken.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, or a crash could leave the record's name on a file whose data
    // never reached the disk.
    const bool written = done == text.size() && ::fsync(fd) == 0;
    // Saved at once, since close() may change errno.
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = path + ": " + std::strerror(written ? errno : (writeError ? writeError : EIO));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

RecordLock::~RecordLock()
{
    Release();
}

RecordLock::RecordLock(RecordLock&& other) noexcept : m_fd(other.m_fd)
{
    // With -1 left behind, only one of the two objects closes the descriptor.
    other.m_fd = -1;
}

RecordLock& RecordLock::operator=(RecordLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void RecordLock::Release()
{
    // Closing drops the lock. The lock file stays: if it were removed, a run that had it open and
    // one that created it anew could both hold a lock.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool RecordLock::Held() const
{
    return m_fd >= 0;
}

bool RecordLock::Take(const std::string& recordPath, std::string& error, const char* holder)
{
    const std::string target = LinkTarget(recordPath);
    const std::string lockPath = FolderOf(target) + "/." + NameOf(target) + ".lock";
    // Opened without O_TRUNC, because a refused run must leave the holder's name in place.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = lockPath + ": " + std::strerror(errno);
        return false;
    }
    // The lock belongs to this opening of the file, so a second Take() of a held record is refused
    // within the same process too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char name[64] = {};
        const ssize_t n = ::pread(fd, name, sizeof name - 1, 0);
        std::string who = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string("another run");
        while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
        error = "held by " + who;
        ::close(fd);
        return false;
    }
    const std::string me = std::string(holder) + ", process " + std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, me.data(), me.size(), 0) < 0) {
        // The hold is what counts; the holder's name is only for the message of a second run.
    }
    // An earlier lock is given up only after the new one is held; a failed Take() keeps it.
    Release();
    m_fd = fd;
    return true;
}

/*
 * Publishes a device path under a com name as a symbolic link, guarded by a file lock. Create
 * takes the lock before it makes the link, and the object keeps the descriptor open until it is
 * destroyed. The kernel drops the lock when the process dies, which is how ReclaimStale tells
 * leftovers from links in use.
 */
#include "ComLink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockSuffix = ".velmor-sim.lock";

std::string LockPathOf(const std::string& linksDir, const std::string& linkName)
{
    return linksDir + "/." + linkName + kLockSuffix;
}

} // namespace

int ComLink::ReclaimStale(const std::string& linksDir)
{
    int reclaimed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(linksDir, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = kLockSuffix;
        if (name.size() <= suffix.size() + 1 || name[0] != '.' ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) { // nobody serves it any more
            // Cuts off the leading dot and the suffix: ".com7.velmor-sim.lock" has 21 characters
            // and the suffix 16, so 4 are kept, "com7".
            const fs::path link = fs::path(linksDir) / name.substr(1, name.size() - 1 - suffix.size());
            std::error_code linkError;
            // Looks at the link itself, as its target may be gone; anything but a symbolic link
            // stays.
            if (fs::is_symlink(fs::symlink_status(link, linkError))) fs::remove(link, linkError);
            fs::remove(entry.path(), linkError);
            ++reclaimed;
        }
        ::close(fd);
    }
    return reclaimed;
}

bool ComLink::Create(const std::string& linksDir, unsigned number, const std::string& target, std::string& error)
{
    const std::string name = "com" + std::to_string(number);
    const std::string link = linksDir + "/" + name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(link, ec))) {
        error = "COM" + std::to_string(number) + " is linked already (" + link + "); choose another --com or remove it";
        return false;
    }
    const std::string lockPath = LockPathOf(linksDir, name);
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Does not wait: a lock held elsewhere is an error at once.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = "cannot take " + lockPath + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    fs::create_symlink(target, link, ec);
    if (ec) {
        error = "cannot link " + link + ": " + ec.message();
        ::unlink(lockPath.c_str());
        ::close(fd);
        return false;
    }
    // Set only on success, so after a refusal the destructor leaves other owners' files alone.
    m_link = link;
    m_lockPath = lockPath;
    m_lockFd = fd;
    return true;
}

ComLink::~ComLink()
{
    if (m_lockFd < 0) return;
    ::unlink(m_link.c_str());
    ::unlink(m_lockPath.c_str());
    ::close(m_lockFd);
}

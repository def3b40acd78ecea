/*
 * Does the log's file work that standard C++ has no call for: forcing data to the disk, cutting a
 * file and refusing devices.
 */
#include "LogFile.h"

#include "TextConversion.h"
#include "Win32Api.h"

#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool SyncToDisk(std::FILE* file)
{
    // The stdio buffer has to reach the system first; _commit only writes out what the system
    // already holds.
    if (std::fflush(file) != 0) return false;
    return ::_commit(::_fileno(file)) == 0;
}

void CutTo(std::FILE* file, uint64_t length)
{
    ::_chsize_s(::_fileno(file), static_cast<long long>(length));
}

std::FILE* CreateRegularFile(const std::string& path, std::string& error)
{
    // Our paths are UTF-8; the narrow function would read them in the system's code page.
    std::FILE* file = ::_wfopen(WideFromUtf8(path).c_str(), L"wb");
    if (!file) {
        error = LogFileReason(path, errno);
        return nullptr;
    }
    // Device names such as NUL open without an error, so the handle's type decides.
    if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)))) != FILE_TYPE_DISK) {
        std::fclose(file);
        error = path + ": " + kLogNotAFile;
        return nullptr;
    }
    return file;
}

bool StillAtPath(std::FILE*, const std::string& path)
{
    struct _stat64 st {};
    return ::_wstat64(WideFromUtf8(path).c_str(), &st) == 0;
}

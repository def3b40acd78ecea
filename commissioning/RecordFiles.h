#pragma once
// The files a check reads (plans, option files, records) and writes (records, reports), the
// same for velmor and the dialog's windows on both systems. Paths are UTF-8.
//
// Reading takes regular files only, up to a size: a FIFO, a device or a directory given where a
// file belongs is refused at once (never waited on, never read without end). Writing is whole or
// not at all: a file beside it first, taken to the disk, then renamed over it; through a symbolic
// link to the file it names (the link stays a link, its target gets the new text). A record is
// held by one run at a time, whichever program runs it.

#include <cstddef>
#include <string>

// Reads `path` into `text`. `exists` is false (and the result true) when there is no such file.
// False with `error` ("is no regular file", "larger than 16 MiB", the system's reason) otherwise.
bool ReadTextFile(const std::string& path, size_t maxBytes, std::string& text, bool& exists, std::string& error);

// Writes `text` to `path` whole or not at all: a file beside it first, taken to the disk, then
// renamed over it. A `path` that is a symbolic link is written through to its target. False
// with `error` ("path: reason"); an older file at `path` stays then.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error);

// What a symbolic link at `path` finally names (links followed, 40 at most); `path` itself when
// it is none.
std::string LinkTarget(const std::string& path);

// An exclusive hold on a record for one run, on a lock file beside it (".NAME.lock", which
// names the holder and stays). Released when destroyed, when released, or when the process ends.
class RecordLock {
public:
    RecordLock() = default;
    ~RecordLock();
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    // The hold moves with the object (a record moved to where the user saves it).
    RecordLock(RecordLock&& other) noexcept;
    RecordLock& operator=(RecordLock&& other) noexcept;
    // False with `error` ("held by velmor, process 1234") when another run holds it; `holder`
    // names this program in the lock file for that message ("velmor", "velmor-config"). A hold
    // taken before is released once the new one is taken.
    bool Take(const std::string& recordPath, std::string& error, const char* holder = "velmor");
    void Release();
    bool Held() const;

private:
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

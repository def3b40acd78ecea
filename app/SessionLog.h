#pragma once
// The session log: one CSV row (RFC 4180) per read as its verdict comes, written through to the
// disk before the next, so that a crash or a power loss keeps every row written. Only a regular
// file is taken (a pipe or a device is refused at once, never waited on). A write that fails (a
// full disk), or a file that is no longer at its path (removed, or moved away with its folder),
// closes the log and says why once, leaving the rows written before it whole; the caller goes
// on without it. Plain C++, shared by both backends.
//
// The rows are the system's one sample format (SampleRow.h).

#include "SampleRow.h"

#include <cstdint>
#include <cstdio>
#include <string>

class SessionLog {
public:
    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Creates (or empties) the file and writes the header row. False with `error` set ("path:
    // reason") when the file cannot be made.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }
    // Writes one row and takes it to the disk. False with `error` set when that failed; the log
    // is closed then.
    bool Write(const SampleRow& row, std::string& error);
    void Close();

private:
    bool Put(const std::string& text, std::string& error);

    std::FILE* m_file = nullptr;
    std::string m_path;
    uint64_t m_written = 0; // bytes of whole rows in the file
};

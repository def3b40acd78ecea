#pragma once
// What the session log asks of the file system, each platform its own way (app/posix,
// app/win32): a regular file made for it, its rows taken to the disk, a row cut off again, and
// whether the file is still the one its path names.

#include <cstdint>
#include <cstdio>
#include <string>

// "path: reason" for a system error.
std::string LogFileReason(const std::string& path, int error);
extern const char* const kLogNotAFile;
extern const char* const kLogFileGone;

// Creates (or empties) the log's file. Only a regular file is taken, and nothing here waits
// for a reader: a named pipe would hold the dialog's thread until one came.
std::FILE* CreateRegularFile(const std::string& path, std::string& error);
// Takes what the C library wrote down to the disk itself.
bool SyncToDisk(std::FILE* file);
// Shortens the file to its first `length` bytes (a file that cannot be shortened stays).
void CutTo(std::FILE* file, uint64_t length);
// Whether `file` is still the file at `path`: a row written to a file that was removed (or
// moved away with its folder) is lost, however well it was written.
bool StillAtPath(std::FILE* file, const std::string& path);

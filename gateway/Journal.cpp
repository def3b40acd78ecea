#include "Journal.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

bool ToJournal()
{
    static const bool journal = [] {
#ifdef _WIN32
        return false; // no journal: the console or a file
#else
        const char* stream = std::getenv("JOURNAL_STREAM"); // "device:inode"
        struct stat st {};
        if (!stream || ::fstat(2, &st) != 0) return false;
        unsigned long long device = 0, inode = 0;
        return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == st.st_dev && inode == st.st_ino;
#endif
    }();
    return journal;
}

void Tell(Priority priority, const char* format, ...)
{
    // Whole, however long (a path in a message has no bound).
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, again);
    va_end(again);
    const char* text = message.c_str();
    if (!ToJournal()) {
        std::fputs(text, stderr);
        std::fflush(stderr); // Windows' C library buffers standard error that goes to a file
        return;
    }
    // Every line of the message with its priority.
    // Built up rather than "<" + ...: GCC 12 at -O3 warns falsely of an overlapping copy there.
    std::string prefix = "<";
    prefix += std::to_string(static_cast<int>(priority));
    prefix += ">";
    std::string out;
    bool lineStart = true;
    for (const char* c = text; *c; ++c) {
        if (lineStart) out += prefix;
        out += *c;
        lineStart = *c == '\n';
    }
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

/*
 * Formats messages for standard error and, when that stream is the journal's, puts the priority
 * before each line.
 */
#include "Journal.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

bool ToJournal()
{
    // Worked out once per process. The variable is inherited even where standard error was
    // redirected, so it counts only if it names descriptor 2's own device and inode.
    static const bool journal = [] {
        const char* stream = std::getenv("JOURNAL_STREAM"); // "device:inode"
        struct stat st {};
        if (!stream || ::fstat(2, &st) != 0) return false;
        unsigned long long device = 0, inode = 0;
        return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == st.st_dev && inode == st.st_ino;
    }();
    return journal;
}

void Tell(Priority priority, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!ToJournal()) {
        std::fputs(text, stderr);
        return;
    }
    // Every line of the message with its priority.
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::string out;
    bool lineStart = true;
    for (const char* c = text; *c; ++c) {
        // Added only when a character follows: "a\nb\n" as an error becomes "<3>a\n<3>b\n", with
        // no prefix left at the end.
        if (lineStart) out += prefix;
        out += *c;
        lineStart = *c == '\n';
    }
    std::fputs(out.c_str(), stderr);
}

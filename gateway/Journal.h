#pragma once
// velmor's messages on standard error. Run by systemd with standard error connected to the
// journal (JOURNAL_STREAM names that stream), each line begins with its priority as journald
// reads it ("<3>" an error, "<4>" a warning, "<6>" information), so that `journalctl -p` can
// sort them; anywhere else the lines are as they are.

enum class Priority { Error = 3, Warning = 4, Info = 6 };

#ifdef __MINGW32__
#define VELMOR_PRINTF_FORMAT gnu_printf // the C99 printf of mingw-w64's own stdio
#else
#define VELMOR_PRINTF_FORMAT printf
#endif
void Tell(Priority priority, const char* format, ...) __attribute__((format(VELMOR_PRINTF_FORMAT, 2, 3)));
// Whether standard error is the journal's stream.
bool ToJournal();

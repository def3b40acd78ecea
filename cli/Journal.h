#pragma once
// velmor's messages on standard error. Run by systemd with standard error connected to the
// journal (JOURNAL_STREAM names that stream), each line begins with its priority as journald
// reads it ("<3>" an error, "<4>" a warning, "<6>" information), so that `journalctl -p` can
// sort them; anywhere else the lines are as they are.

enum class Priority { Error = 3, Warning = 4, Info = 6 };

void Tell(Priority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Whether standard error is the journal's stream.
bool ToJournal();

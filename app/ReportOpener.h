#pragma once
// A report written by a window (a loop check's, a panel's HTML) opened in the system's browser:
// on Linux through the desktop's handler of the file, on Windows through the shell's. Tests put
// an opener of their own in its place, so that no browser starts.

#include <functional>
#include <string>

using ReportOpener = std::function<bool(const std::string& path)>;

// False when the system has no way to open it (no handler, the shell refused).
bool OpenReportInBrowser(const std::string& path);
// Replaces the system's opener for this process (empty: the system's again).
void SetReportOpener(ReportOpener opener);

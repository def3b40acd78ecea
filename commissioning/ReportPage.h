#pragma once
// What the printable reports (a loop check's, a panel's) share: the page when printed (A4
// portrait, a foot on each page naming the report and "page N of M" where the browser draws
// page margins), the common look, and the signature lines.

#include "Verdict.h"

#include <string>

// An open <style> element's first part: the page, each page's foot (`footer`, any text) and the
// common rules. The caller adds its own rules and closes the element.
std::string ReportPageStyle(const std::string& footer);
// Lines for the technician, the witness and the approver to sign: each role, its name where
// given, "Name, signature and date".
std::string SignatureLines(const std::string& technician, const std::string& witness, const std::string& approver);
// The report's verdict under its heading: <p class="verdict pass">PASS</p>.
std::string VerdictParagraph(Verdict verdict);
// `text` as the content of a CSS string: anything but letters, digits and a few marks escaped,
// so that no quote, backslash or "</style>" in it ends the string or the style.
std::string CssText(const std::string& text);

#pragma once
// The verdict of a loop, a loop check, a record or a panel, and how each surface writes it. A
// PASS is given only for what was proven: a step skipped or not reached leaves it incomplete,
// and a loop without a record of its check is not checked. Under a guard band a reading within
// the uncertainty of a limit is not decidable: neither a pass nor a fail.

enum class Verdict { Pass, Fail, Incomplete, NotChecked, NotDecidable };

// "pass", "fail", "incomplete", "not checked", "not decidable": the record's and the terminal's words.
const char* VerdictName(Verdict verdict);
// "PASS", "FAIL", "INCOMPLETE", "NOT DECIDABLE": a report's headline (a report is made of what
// was checked).
const char* VerdictHeadline(Verdict verdict);
// The style class a report gives it: "pass", "fail", "undecidable", or "open" for what is not
// proven.
const char* VerdictClass(Verdict verdict);
// Whether it is proven neither way: incomplete, or not checked.
bool Unproven(Verdict verdict);

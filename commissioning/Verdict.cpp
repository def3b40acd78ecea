/*
 * Turns a verdict into the words and style classes that are shown, by plain lookups without state.
 */
#include "Verdict.h"

const char* VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass: return "pass";
    case Verdict::Fail: return "fail";
    case Verdict::Incomplete: return "incomplete";
    case Verdict::NotChecked: return "not checked";
    case Verdict::NotDecidable: return "not decidable";
    }
    // Reached only by a value outside the enumeration, which then reads as unproven, not as a
    // pass.
    return "incomplete";
}

const char* VerdictHeadline(Verdict verdict)
{
    // NotChecked has no headline of its own and shares INCOMPLETE.
    return verdict == Verdict::Pass         ? "PASS"
           : verdict == Verdict::Fail         ? "FAIL"
           : verdict == Verdict::NotDecidable ? "NOT DECIDABLE"
                                              : "INCOMPLETE";
}

const char* VerdictClass(Verdict verdict)
{
    return verdict == Verdict::Pass         ? "pass"
           : verdict == Verdict::Fail         ? "fail"
           : verdict == Verdict::NotDecidable ? "undecidable"
                                              : "open";
}

bool Unproven(Verdict verdict)
{
    return verdict == Verdict::Incomplete || verdict == Verdict::NotChecked;
}

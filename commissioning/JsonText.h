#pragma once
// Text for JSON documents written by hand: a string with what must be escaped escaped.

#include <string>

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// (a device path may hold any) become U+FFFD, so the document stays valid.
std::string JsonString(const std::string& text);

// Whether `text` is UTF-8 throughout (what every text given to velmor must be before it goes
// into a record, a topic or a discovery message).
bool IsUtf8(const std::string& text);

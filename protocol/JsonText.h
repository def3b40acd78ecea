#pragma once
// Text for JSON documents written by hand: a string with what must be escaped escaped.

#include <string>

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// (a device path may hold any) become U+FFFD, so the document stays valid.
std::string JsonString(const std::string& text);

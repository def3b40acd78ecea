#pragma once
// How a read of the four inputs ended, in the words both tools use: the dialog's session log
// and the samples velmor publishes.

#include <cstdio>
#include <string>

inline constexpr const char* kReadOk = "ok";
inline constexpr const char* kReadNoResponse = "no response";     // no byte came
inline constexpr const char* kReadCheckFailure = "check failure"; // bytes came, none made the reply
inline constexpr const char* kReadInterrupted = "interrupted";     // cut short by the program itself

// "exception 02"
inline std::string ReadExceptionStatus(int code)
{
    char text[32];
    std::snprintf(text, sizeof text, "exception %02d", code);
    return text;
}

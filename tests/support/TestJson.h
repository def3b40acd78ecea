#pragma once
// The tests' JSON reader: nlohmann-json, which reads all that the programs write (\uXXXX
// escapes included). Its assertions (a key missing from a const object) stop the test program
// even where NDEBUG would leave them out, instead of reading past the end.

#include <cstdlib>

#ifndef JSON_ASSERT
#define JSON_ASSERT(condition) ((condition) ? static_cast<void>(0) : std::abort())
#endif
#include <nlohmann/json.hpp>

using Json = nlohmann::json;

#pragma once
// Where the gateway listens, as its options name it.

#include <string>

// "HOST:PORT" ("[ADDRESS]:PORT" for IPv6) taken apart; false when it is not that.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);

#pragma once
// SHA-256 (FIPS 180-4) of a byte string, as 64 lowercase hex digits: the digest that seals a
// record. Pure code, the same on every system.

#include <string>

std::string Sha256Hex(const std::string& bytes);

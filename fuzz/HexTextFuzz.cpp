// The hex text codec on any text: never reads or writes out of bounds, and bytes written as hex
// text come back exactly.

#include "HexText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> parsed = HexTextToBytes(text);
    if (parsed.size() > size / 2 + 1) std::abort();

    std::string written;
    for (size_t i = 0; i < size; ++i) AppendHexText(written, data[i]);
    if (written.size() != 3 * size) std::abort();
    if (HexTextToBytes(written) != std::vector<uint8_t>(data, data + size)) std::abort();
    return 0;
}

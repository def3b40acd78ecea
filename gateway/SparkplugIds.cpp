#include "SparkplugIds.h"

bool CheckSparkplugId(const std::string& id, std::string& error)
{
    if (id.empty()) {
        error = "is empty";
        return false;
    }
    for (const char c : id)
        if (c == '+' || c == '/' || c == '#') {
            error = std::string("holds '") + c + "' (not allowed in a Sparkplug ID)";
            return false;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = "holds a control character";
            return false;
        }
    // UTF-8: every lead byte followed by its continuation bytes.
    for (size_t k = 0; k < id.size();) {
        const auto c = static_cast<unsigned char>(id[k]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = n > 0 && k + n <= id.size();
        for (size_t j = 1; valid && j < n; ++j) valid = (static_cast<unsigned char>(id[k + j]) >> 6) == 2;
        if (!valid) {
            error = "is not valid UTF-8";
            return false;
        }
        k += n;
    }
    return true;
}

std::string SparkplugDeviceId(const std::string& name)
{
    std::string id = name;
    for (char& c : id)
        if (c == '+' || c == '/' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return id;
}

/*
 * Checks a name against the rules for a Sparkplug ID, or replaces the characters those rules
 * forbid.
 */
#include "SparkplugIds.h"

#include "JsonText.h"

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
    if (!IsUtf8(id)) {
        error = "is not valid UTF-8";
        return false;
    }
    return true;
}

std::string SparkplugDeviceId(const std::string& name)
{
    std::string id = name;
    // The cast matters where char is signed: bytes of a UTF-8 character would be negative and pass
    // for control characters. "Kiln #2/A" becomes "Kiln _2_A".
    for (char& c : id)
        if (c == '+' || c == '/' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return id;
}

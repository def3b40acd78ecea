#include "ConfigFile.h"

#include "CliOptions.h"
#include "RecordFiles.h"

#include <sstream>

namespace {

constexpr size_t kConfigMaxBytes = 1u << 20; // a service's options fit in a few hundred bytes

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

bool ParseConfigText(const std::string& text, LongOptionLookup lookup, ConfigWords& out, std::string& error)
{
    // An editor's "UTF-8 with BOM" puts a byte-order mark before the first key.
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const size_t equals = line.find('=');
        const std::string key = Trim(line.substr(0, equals));
        if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
            return error = where + "no option (key = value)", false; // never echoed: it may hold a secret
        OptionValue takes = OptionValue::None;
        // What a run is for is on its command line: a file that asks for the help or the version
        // would make a service end at once, reporting success.
        if (key == "help" || key == "version")
            return error = where + "'" + key + "' belongs on the command line, not in a config file", false;
        if (key == "config" || !lookup(key, takes))
            return error = where + "unknown option '" + key + "'", false;
        out.words.push_back("--" + key);
        out.lines.push_back(number);
        if (equals == std::string::npos) {
            if (takes == OptionValue::Required) return error = where + "'" + key + "' needs a value (" + key + " = ...)", false;
            continue;
        }
        std::string value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (takes == OptionValue::None) {
            // A flag written as `csv = true`; `false` leaves it out.
            if (value == "true" || value == "yes") continue;
            out.words.pop_back();
            out.lines.pop_back();
            if (value == "false" || value == "no") continue;
            return error = where + "'" + key + "' takes no value, or true or false", false;
        }
        if (value.empty()) return error = where + "'" + key + "' needs a value", false;
        if (takes == OptionValue::Optional) {
            // A value that may be left out is only taken in the same word as its option.
            out.words.back() += "=" + value;
            continue;
        }
        out.words.push_back(value);
        out.lines.push_back(number);
    }
    return true;
}

bool ExpandConfig(int argc, char** argv, std::vector<std::string>& args, std::string& file, ConfigWords& words,
                  std::string& error)
{
    args.assign(argv, argv + argc);
    file.clear();
    size_t at = 0, count = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--config" && i + 1 < args.size()) {
            file = args[i + 1];
            at = i;
            count = 2;
        } else if (args[i].rfind("--config=", 0) == 0) {
            file = args[i].substr(9);
            at = i;
            count = 1;
        }
    }
    if (count == 0) return true;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(at), args.begin() + static_cast<std::ptrdiff_t>(at + count));
    std::string text, why;
    bool exists = false;
    if (!ReadTextFile(file, kConfigMaxBytes, text, exists, why)) return error = file + ": " + why, false;
    if (!exists) return error = file + ": cannot be read", false;
    if (!ParseConfigText(text, &IsLongOption, words, why)) return error = file + ": " + why, false;
    // Right after the command word: what the command line says later wins.
    const size_t insertAt = args.size() > 1 && args[1][0] != '-' ? 2 : 1;
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(insertAt), words.words.begin(), words.words.end());
    return true;
}

std::string ConfigLineOf(const std::string& error, const std::string& file, const ConfigWords& words)
{
    if (file.empty()) return std::string();
    for (size_t i = words.words.size(); i-- > 0;) {
        const std::string& written = words.words[i];
        if (written.rfind("--", 0) != 0) continue;
        const std::string word = written.substr(0, written.find('='));
        if (error.find("'" + word + "'") != std::string::npos || error.find(word + " (") != std::string::npos ||
            error.find(word + " ") != std::string::npos)
            return file + ":" + std::to_string(words.lines[i]) + ": ";
    }
    return std::string();
}

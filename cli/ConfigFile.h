#pragma once
// velmor's options from a file (--config FILE), for a service that runs without a terminal:
// one option a line as `key = value` (a long option without its dashes: `ids = 1-20`), or the
// key alone for an option that takes no value (`csv`) or whose value may be left out; blank lines and lines that begin with #
// are skipped; a value may be quoted ("...") to keep its spaces at either end. Options on the
// command line win over the file's.

#include <string>
#include <vector>

struct ConfigWords {
    std::vector<std::string> words; // "--ids", "1-20", "--csv", ...
    std::vector<int> lines;         // the file's line of each word
};

// What a long option takes: nothing, a value, or a value only when written `--key=value`.
enum class OptionValue { None, Required, Optional };
// Whether `name` is one of velmor's long options, and what it takes.
using LongOptionLookup = bool (*)(const std::string& name, OptionValue& takes);

// False with `error` ("line 4: unknown option 'intervall'") for a line that is no option.
bool ParseConfigText(const std::string& text, LongOptionLookup lookup, ConfigWords& out, std::string& error);

// The command line with --config FILE replaced by the file's options, which go right after the
// command (so that the command line's own options, later, win). False with `error` ("FILE: ..."
// or "FILE:4: ...") when the file cannot be read or has a bad line; `file` is its path ("" when
// there is none) and `words` its options, to name a line in a later error.
bool ExpandConfig(int argc, char** argv, std::vector<std::string>& args, std::string& file, ConfigWords& words,
                  std::string& error);
// "FILE:LINE: " for the option of the file that an error of the whole command line names, or "".
std::string ConfigLineOf(const std::string& error, const std::string& file, const ConfigWords& words);

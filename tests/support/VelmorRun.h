#pragma once
// velmor run as a user runs it (the tests of the command-line companion; VELMOR_CLI_PATH names
// the program), and the lines of what it wrote.

#include "RunProgram.h"

#include <sstream>
#include <string>
#include <vector>

inline ProgramOutcome Velmor(std::vector<std::string> args, std::function<void(pid_t)> meanwhile = nullptr,
                             std::vector<std::string> environment = {HomeEntry()})
{
    return RunProgram(VELMOR_CLI_PATH, std::move(args), std::move(environment), std::move(meanwhile));
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

#pragma once
// velmor run as a user runs it (the tests of the command-line companion; VELMOR_CLI_PATH names
// the program), and the lines of what it wrote.

#include "ProgramPaths.h"
#include "RunProgram.h"

#include <sstream>

extern char** environ;
#include <string>
#include <vector>

inline ProgramOutcome Velmor(std::vector<std::string> args, std::function<void(pid_t)> meanwhile = nullptr,
                             std::vector<std::string> environment = {HomeEntry()})
{
    return RunProgram(VelmorProgram(), std::move(args), std::move(environment), std::move(meanwhile));
}

// velmor started and left running: its standard output to the file `output`, its standard input
// and error to `terminal` (a pseudo-terminal's slave) or, at -1, standard error to /dev/null.
// The pid, or -1 when it could not start.
// `errors`: where standard error goes when there is no terminal (empty: nowhere).
inline pid_t SpawnVelmor(std::vector<std::string> args, const std::string& output, int terminal = -1,
                         const std::string& errors = "")
{
    args.insert(args.begin(), VelmorProgram());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (terminal >= 0) {
        posix_spawn_file_actions_adddup2(&actions, terminal, 0);
        posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errors.empty() ? "/dev/null" : errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

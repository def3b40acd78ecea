#pragma once
// velmor run as a user runs it (the tests of the command-line companion; VELMOR_CLI_PATH names
// the program), and the lines of what it wrote.

#include "ProgramPaths.h"
#include "RunProgram.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

extern char** environ;
#include <string>
#include <vector>

// The Windows velmor under Wine: VELMOR_TEST_WINE names the loader and VELMOR_TEST_VELMOR the
// program (velmor.exe), WINEPREFIX the prefix the test run made. The same tests then drive the
// Windows program: each pseudo-terminal given as --port gets a COM number of its own in the
// prefix (a link in its dosdevices, from COM20 on).
inline const char* WineLoader()
{
    const char* loader = std::getenv("VELMOR_TEST_WINE");
    return loader && *loader ? loader : nullptr;
}

inline std::string WineComFor(const std::string& path)
{
    static std::map<std::string, unsigned> numbers;
    std::error_code ec;
    const std::string target = std::filesystem::canonical(path, ec).string();
    const char* prefix = std::getenv("WINEPREFIX");
    if (ec || !prefix || target.rfind("/dev/pts/", 0) != 0) return path; // not ours to link
    const auto [it, added] = numbers.emplace(target, 20 + static_cast<unsigned>(numbers.size()));
    const std::filesystem::path link = std::filesystem::path(prefix) / "dosdevices" / ("com" + std::to_string(it->second));
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(target, link, ec);
    return "COM" + std::to_string(it->second);
}

// `input`: velmor's standard input, when not empty (else the test's own).
inline ProgramOutcome Velmor(std::vector<std::string> args, std::function<void(pid_t)> meanwhile = nullptr,
                             std::vector<std::string> environment = {HomeEntry()}, const std::string& input = "")
{
    const char* loader = WineLoader();
    if (!loader) return RunProgram(VelmorProgram(), std::move(args), std::move(environment), std::move(meanwhile), input);
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--port") args[i + 1] = WineComFor(args[i + 1]);
    args.insert(args.begin(), VelmorProgram());
    for (const char* name : {"WINEPREFIX", "WINEDLLOVERRIDES", "WINEDEBUG", "WINEARCH", "DISPLAY", "PATH"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return RunProgram(loader, std::move(args), std::move(environment), std::move(meanwhile), input);
}

// velmor started and left running: its standard output to the file `output`, its standard input
// and error to `terminal` (a pseudo-terminal's slave) or, at -1, standard error to /dev/null.
// The pid, or -1 when it could not start.
// `errors`: where standard error goes when there is no terminal (empty: nowhere).
inline pid_t SpawnVelmor(std::vector<std::string> args, const std::string& output, int terminal = -1,
                         const std::string& errors = "")
{
    // Under Wine, as Velmor() runs it (this process's environment carries Wine's settings).
    if (const char* loader = WineLoader()) {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--port") args[i + 1] = WineComFor(args[i + 1]);
        args.insert(args.begin(), loader);
        args.insert(args.begin() + 1, VelmorProgram());
    } else {
        args.insert(args.begin(), VelmorProgram());
    }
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

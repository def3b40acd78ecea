#pragma once
// Runs a program of ours as a user would, and collects its exit status and both outputs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ProgramOutcome {
    int code = -1;
    std::string out, err;
};

// `environment`: the child's whole environment ("NAME=value" entries). `meanwhile`, when
// given, runs on a thread of its own with the child's pid while the child runs (to signal it,
// or to pull the line from under it). `input`, when not empty, is the child's standard input
// (a pipe that ends after it).
inline ProgramOutcome RunProgram(const std::string& program, std::vector<std::string> args,
                                 std::vector<std::string> environment,
                                 std::function<void(pid_t)> meanwhile = nullptr, const std::string& input = "")
{
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2], err[2], in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    if (!input.empty() && ::pipe2(in, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty()) {
        // Small: the pipe holds it whole until the child reads it.
        ::close(in[0]);
        if (::write(in[1], input.data(), input.size()) < 0) {}
        ::close(in[1]);
    }
    std::thread aside;
    if (meanwhile && spawned == 0) aside = std::thread(meanwhile, pid);
    ProgramOutcome o;
    // Both pipes are read to the end; outputs are small, so one after the other is enough.
    auto readAll = [](int fd) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        return text;
    };
    o.out = readAll(out[0]);
    o.err = readAll(err[0]);
    if (aside.joinable()) aside.join();
    if (spawned != 0) return o;
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

// Waits, up to `within`, until process `pid` catches `signal` (its handler is installed): a
// signal sent sooner would end it without a word, which a loaded machine makes likely for a
// program that starts slowly (under the sanitizers). False when it never did.
inline bool WaitUntilCatches(pid_t pid, int signal, std::chrono::milliseconds within = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The sanitizers' settings of this run, for a child of ours built with them (its leaks judged
// with the same suppressions); empty in a plain build.
inline std::vector<std::string> SanitizerEntries()
{
    std::vector<std::string> entries;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
    return entries;
}

inline std::string HomeEntry()
{
    const char* home = std::getenv("HOME");
    return std::string("HOME=") + (home ? home : "/");
}

// The velmor-config program's command line, run as a user would run it: without a display.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs velmor-config with `args` and an environment without any display.
Outcome RunProgram(std::vector<std::string> args)
{
    args.insert(args.begin(), VELMOR_CONFIG_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = std::string("HOME=") + (std::getenv("HOME") ? std::getenv("HOME") : "/");
    std::vector<char*> envp = {home.data(), nullptr};
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Outcome o;
    o.out = ReadAll(out[0]);
    o.err = ReadAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithoutADisplay)
{
    const Outcome version = RunProgram({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("velmor-config ") + VELMOR_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    for (const char* help : {"--help", "-h"}) {
        const Outcome o = RunProgram({help});
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.out.rfind("usage: velmor-config", 0), 0u) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST(CommandLine, AnUnknownOptionIsAUsageError)
{
    const Outcome o = RunProgram({"--port"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("velmor-config: unknown option '--port'\nusage: velmor-config", 0), 0u) << o.err;
}

TEST(CommandLine, WithoutADisplayItSaysSoInOneLine)
{
    const Outcome o = RunProgram({});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
}

} // namespace

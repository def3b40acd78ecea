// The velmor-config program's command line, run as a user would run it: without a display.

#include "support/PtyPair.h"
#include "support/RunProgram.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// velmor-config with `args` and an environment without any display.
ProgramOutcome RunConfig(std::vector<std::string> args)
{
    return RunProgram(VELMOR_CONFIG_PATH, std::move(args), {HomeEntry()});
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithoutADisplay)
{
    const ProgramOutcome version = RunConfig({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("velmor-config ") + VELMOR_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    for (const char* help : {"--help", "-h"}) {
        const ProgramOutcome o = RunConfig({help});
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.out.rfind("usage: velmor-config", 0), 0u) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST(CommandLine, AnUnknownOptionIsAUsageError)
{
    const ProgramOutcome o = RunConfig({"--port"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("velmor-config: unknown option '--port'\nusage: velmor-config", 0), 0u) << o.err;
}

TEST(CommandLine, WithoutADisplayItSaysSoInOneLine)
{
    const ProgramOutcome o = RunConfig({});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
}

} // namespace

namespace {

// The real program comes up on the offscreen platform and probes the ports of its map: here
// one pseudo-terminal linked as COM1, and no machine devices (an empty tty list).
TEST(ProgramStart, TheDialogComesUpAndProbesItsPorts)
{
    PtyPair com1;
    const std::string root = std::filesystem::temp_directory_path() / ("velmor-start-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/rt/velmor-config/ports");
    std::filesystem::create_directories(root + "/sys");
    ::chmod((root + "/rt").c_str(), 0700);
    ::chmod((root + "/rt/velmor-config/ports").c_str(), 0700);
    std::filesystem::create_symlink(com1.SlavePath(), root + "/rt/velmor-config/ports/com1");
    // What is no serial line is left out with why, before the dialog could try to open it
    // (it took /dev/null for a port and showed one error box per such link).
    const char* const notPorts[] = {"/dev/null", "/dev/zero", "/dev/ptmx"};
    for (int k = 0; k < 3; ++k)
        std::filesystem::create_symlink(notPorts[k], root + "/rt/velmor-config/ports/com" + std::to_string(k + 2));

    std::vector<std::string> env = {"HOME=" + root, "XDG_RUNTIME_DIR=" + root + "/rt", "QT_QPA_PLATFORM=offscreen",
                                    "VELMOR_SYS_CLASS_TTY=" + root + "/sys"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VELMOR_CONFIG_PATH;
    char* argv[] = {program.data(), nullptr};
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);

    std::string said;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (said.find("\n", said.find("COM1")) == std::string::npos && std::chrono::steady_clock::now() < limit) {
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(err[0]);
    std::filesystem::remove_all(root);
    EXPECT_NE(said.find("velmor-config: COM1 " + com1.SlavePath() + ": free\n"), std::string::npos) << said;
    EXPECT_NE(said.find("velmor-config: COM2 /dev/null: not a terminal, left out\n"), std::string::npos) << said;
    EXPECT_NE(said.find("velmor-config: COM3 /dev/zero: not a terminal, left out\n"), std::string::npos) << said;
    EXPECT_NE(said.find("velmor-config: COM4 /dev/ptmx: the pseudo-terminal multiplexer, not a port, left out\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("COM2 /dev/null: free"), std::string::npos) << said;
}

} // namespace

#pragma once
// Runs the real velmor-sim program on a new pseudo-terminal linked in a private folder of the
// test (or, the Windows one under Wine, on the TCP line it is given), and stops it again.

#include "support/ProgramPaths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class SimProcess {
public:
    // `output`: a file for what the simulator prints (with --verbose, every frame); "": ours.
    SimProcess(unsigned com, std::vector<std::string> options, const std::string& output = "")
    {
        namespace fs = std::filesystem;
        m_links = fs::temp_directory_path() / ("velmor-sim-links-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(s_counter++));
        fs::remove_all(m_links);
        fs::create_directories(m_links);
        ::chmod(m_links.c_str(), 0700);
        // The Windows simulator (VELMOR_TEST_SIM_WINE names Wine's loader, VELMOR_TEST_SIM the
        // program) has no pseudo-terminal: it serves on the TCP line --listen gives it alone.
        const char* wine = std::getenv("VELMOR_TEST_SIM_WINE");
        const auto listen = std::find(options.begin(), options.end(), "--listen");
        const bool windows = wine && *wine && listen != options.end() && listen + 1 != options.end();
        std::vector<std::string> args = {SimProgram(), "--links-dir", m_links.string(), "--com", std::to_string(com)};
        if (windows) args = {wine, SimProgram()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start velmor-sim");
        if (windows) {
            const std::string& url = *(listen + 1);
            const int port = std::stoi(url.substr(url.rfind(':') + 1));
            for (int i = 0; i < 1000 && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!Accepts(port)) throw std::runtime_error("velmor-sim.exe does not listen on " + url);
            return;
        }
        m_link = (m_links / ("com" + std::to_string(com))).string();
        for (int i = 0; i < 500 && !fs::exists(m_link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!fs::exists(m_link)) throw std::runtime_error("velmor-sim did not link its port");
    }
    ~SimProcess()
    {
        Stop();
        std::filesystem::remove_all(m_links);
    }
    // Ends the simulator now (its end of the line goes away with it).
    void Stop()
    {
        if (m_pid < 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    const std::string& LinkPath() const { return m_link; }
    // The process, for a test that stops it answering a while (SIGSTOP, SIGCONT).
    pid_t Pid() const { return m_pid; }
    std::string LinksDir() const { return m_links.string(); }
    bool Running() const { return m_pid > 0 && ::kill(m_pid, 0) == 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    // Whether 127.0.0.1:port takes a connection (the one made here is closed at once).
    static bool Accepts(int port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        if (s >= 0) ::close(s);
        return ok;
    }

    static inline int s_counter = 0;
    pid_t m_pid = -1;
    std::filesystem::path m_links;
    std::string m_link;
};

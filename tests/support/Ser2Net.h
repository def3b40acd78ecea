#pragma once
// A real serial device server in front of a test's device: Debian's ser2net, always with a
// configuration file of the test's own (the package's default names the machine's console),
// one accepter on 127.0.0.1 at a free port, raw TCP or Telnet with RFC 2217.

#include "support/FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class Ser2Net {
public:
    enum class Kind { Raw, Rfc2217 };

    // The one the setup took out of its package (.tools/), else one installed.
    static std::string Program()
    {
        if (const char* given = std::getenv("VELMOR_SER2NET"); given && ::access(given, X_OK) == 0) return given;
#ifdef VELMOR_SER2NET_PATH
        if (::access(VELMOR_SER2NET_PATH, X_OK) == 0) return VELMOR_SER2NET_PATH;
#endif
        for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
            if (::access(p, X_OK) == 0) return p;
        return {};
    }

    // `kickOldUser`: a new client takes the port from the one before (false: it is told the port
    // is in use, and its connection closed).
    Ser2Net(const std::string& device, Kind kind, const std::string& lineSettings = "9600n81", bool kickOldUser = true)
        : m_kind(kind), m_port(FreeLocalPort())
    {
        namespace fs = std::filesystem;
        m_dir = fs::temp_directory_path() / ("velmor-ser2net-" + std::to_string(::getpid()) + "-" + std::to_string(m_port));
        fs::create_directories(m_dir);
        m_config = (m_dir / "ser2net.yaml").string();
        std::ofstream out(m_config);
        out << "%YAML 1.1\n---\nconnection: &line\n  accepter: "
            << (kind == Kind::Rfc2217 ? "telnet(rfc2217),tcp,127.0.0.1," : "tcp,127.0.0.1,") << m_port << "\n"
            << "  connector: serialdev," << device << "," << lineSettings << ",local\n"
            << "  options:\n    kickolduser: " << (kickOldUser ? "true" : "false") << "\n    chardelay: false\n";
        out.close();
        Start();
    }
    ~Ser2Net()
    {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string Url() const
    {
        return std::string(m_kind == Kind::Rfc2217 ? "rfc2217://" : "tcp://") + "127.0.0.1:" + std::to_string(m_port);
    }
    uint16_t Port() const { return m_port; }

    // Starts the server (again, with the same configuration) and waits until it listens.
    void Start()
    {
        if (m_pid > 0) return;
        const std::string program = Program();
        const std::string pidFile = (m_dir / "pid").string();
        std::vector<std::string> args = {program, "-n", "-c", m_config, "-P", pidFile};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its own notes (mDNS and the like) are no part of a test's output.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start ser2net");
        for (int i = 0; i < 500 && !Listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!Listening()) throw std::runtime_error("ser2net does not listen");
    }
    // Ends the server: every connection through it drops.
    void Stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    // Whether 127.0.0.1:port is in the LISTEN state (read off /proc, without connecting: a
    // connection would take the device).
    bool Listening() const
    {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        char wanted[32];
        std::snprintf(wanted, sizeof wanted, "0100007F:%04X", m_port);
        while (std::getline(tcp, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (local == wanted && state == "0A") return true;
        }
        return false;
    }

    Kind m_kind;
    uint16_t m_port;
    std::filesystem::path m_dir;
    std::string m_config;
    pid_t m_pid = -1;
};

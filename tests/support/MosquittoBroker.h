#pragma once
// A real mosquitto broker for a test: on 127.0.0.1 at a free port, in a private folder of its
// own (configuration, persistence, log), stopped (and started again at the same port) when
// the test says so, and removed at the end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class MosquittoBroker {
public:
    // `extra`: more lines of configuration (a password file, a TLS listener's files).
    explicit MosquittoBroker(std::string extra = "allow_anonymous true\n") : m_extra(std::move(extra))
    {
        namespace fs = std::filesystem;
        m_dir = fs::temp_directory_path() /
                ("velmor-broker-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        ::chmod(m_dir.c_str(), 0700);
        m_port = FreePort();
        Start();
    }
    ~MosquittoBroker()
    {
        Stop();
        std::filesystem::remove_all(m_dir);
    }
    // Writes the configuration and starts the broker; returns once it takes connections.
    void Start()
    {
        {
            std::ofstream conf(m_dir / "mosquitto.conf");
            conf << "listener " << m_port << " 127.0.0.1\n"
                 << "persistence true\npersistence_location " << m_dir.string() << "/\n"
                 << "max_queued_messages 0\nlog_dest file " << (m_dir / "broker.log").string() << "\n"
                 << "log_type all\nuser " << UserName() << "\n"
                 << m_extra;
        }
        std::vector<std::string> args = {"mosquitto", "-c", (m_dir / "mosquitto.conf").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its log goes to the file above; what it prints before (a warning about root) nowhere.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&m_pid, "mosquitto", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) throw std::runtime_error("cannot start mosquitto (is it installed?)");
        for (int i = 0; i < 500; ++i) {
            if (Accepts()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("mosquitto did not open port " + std::to_string(m_port));
    }
    // As an operator would: SIGTERM, so that it saves its sessions and retained messages.
    void Stop()
    {
        if (m_pid < 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Freezes the broker (SIGSTOP) or lets it go on (SIGCONT): connected, and answering nothing.
    void Freeze(bool frozen) { ::kill(m_pid, frozen ? SIGSTOP : SIGCONT); }
    int Port() const { return m_port; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }
    std::string Dir() const { return m_dir.string(); }

    // A port nothing listens on now.
    static int FreePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
        ::close(s);
        return ntohs(a.sin_port);
    }

private:
    bool Accepts() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    // The broker runs as whoever runs the test (as root it would switch to "mosquitto", which
    // cannot write in the test's private folder).
    static std::string UserName()
    {
        const char* user = std::getenv("USER");
        if (::geteuid() == 0) return "root";
        return user ? user : "nobody";
    }

    static inline int s_counter = 0;
    std::string m_extra;
    std::filesystem::path m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

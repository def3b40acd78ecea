#pragma once
// A Sparkplug B host application of the test's own, made of code nobody here wrote: Node.js
// running sparkplug-host.js (npm's mqtt client, Eclipse Tahu's codec), which the setup installs
// under .tools/node. It sees every spBv1.0 message as the broker delivers it, decoded by Tahu,
// and publishes what a host would (a rebirth request, its STATE).

#include "support/TestJson.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SparkplugHost {
public:
    // `wait`: until it has subscribed (else WaitReady does; it connects again every 200 ms, so
    // one started before its broker is there as soon as the broker is).
    explicit SparkplugHost(int brokerPort, bool wait = true)
    {
        std::vector<std::string> args = {"node", VELMOR_SPARKPLUG_HOST_JS, "mqtt://127.0.0.1:" + std::to_string(brokerPort)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = {std::string("NODE_PATH=") + VELMOR_NODE_MODULES};
        if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_reader = std::thread([this, fd = out[0]] { Read(fd); });
        if (wait) WaitReady();
    }
    bool WaitReady()
    {
        return WaitForLines([](const std::vector<Json>& lines) {
            for (const Json& line : lines)
                if (line.contains("ready")) return true;
            return false;
        }, 15000);
    }
    ~SparkplugHost()
    {
        if (m_in >= 0) ::close(m_in); // its end: it disconnects and exits
        if (m_pid > 0) {
            for (int i = 0; i < 50 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable()) m_reader.join();
    }
    bool Ready()
    {
        std::lock_guard lock(m_mutex);
        for (const Json& line : m_lines)
            if (line.contains("ready")) return true;
        return false;
    }
    // The messages received so far ({"topic", "qos", "retain", "bytes", "payload" or "text"}).
    std::vector<Json> Messages()
    {
        std::lock_guard lock(m_mutex);
        return MessagesOf(m_lines);
    }
    bool WaitFor(const std::function<bool(const std::vector<Json>&)>& done, int ms)
    {
        return WaitForLines([&](const std::vector<Json>& lines) { return done(MessagesOf(lines)); }, ms);
    }
    // A Sparkplug payload as Tahu encodes it ({"timestamp", "metrics": [{"name", "type", "value"}]}).
    void Publish(const std::string& topic, const Json& payload) { Order({{"topic", topic}, {"sparkplug", payload}}); }
    // A text message, as a host's STATE is.
    void PublishText(const std::string& topic, const std::string& text, bool retain)
    {
        Order({{"topic", topic}, {"text", text}, {"retain", retain}});
    }

private:
    static std::vector<Json> MessagesOf(const std::vector<Json>& lines)
    {
        std::vector<Json> messages;
        for (const Json& line : lines)
            if (line.contains("topic") && line.contains("qos")) messages.push_back(line);
        return messages;
    }
    bool WaitForLines(const std::function<bool(const std::vector<Json>&)>& done, int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(m_lines); });
    }
    // Published once the broker acknowledged it.
    void Order(const Json& order)
    {
        const std::string line = order.dump() + "\n";
        const size_t before = [&] {
            std::lock_guard lock(m_mutex);
            return m_lines.size();
        }();
        if (::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
        WaitForLines([&](const std::vector<Json>& lines) {
            for (size_t k = before; k < lines.size(); ++k)
                if (lines[k].contains("published") || lines[k].contains("error")) return true;
            return false;
        }, 10000);
    }
    void Read(int fd)
    {
        std::string pending;
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                Json line = Json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                if (line.is_discarded()) continue;
                std::lock_guard lock(m_mutex);
                m_lines.push_back(std::move(line));
                m_changed.notify_all();
            }
        }
        ::close(fd);
    }

    pid_t m_pid = -1;
    int m_in = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Json> m_lines;
};

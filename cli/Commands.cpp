#include "Commands.h"

#include "ModuleQuery.h"
#include "ModuleRequest.h"
#include "OpenFailure.h"
#include "PortMap.h"
#include "ReplyDispatch.h"
#include "TtyDevice.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int)
{
    g_interrupted = 1;
}

// Polling and scanning end at these signals with what they have, not in the middle of a line.
void InstallInterruptHandler(std::initializer_list<int> signals)
{
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    for (int signal : signals) sigaction(signal, &sa, nullptr);
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// "COM5" through the port map, or a path as it stands.
bool ResolvePort(const std::string& port, std::string& device)
{
    if (port.size() > 3 && port.compare(0, 3, "COM") == 0) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(port.c_str() + 3, &end, 10);
        if (*end || n < 1 || n > 64) return false;
        const auto path = PortMap::Process().PathOf(static_cast<unsigned>(n));
        if (!path) return false;
        device = *path;
        return true;
    }
    device = port;
    return true;
}

bool OpenLink(const CliOptions& o, ModuleLink& link, LineSetting line)
{
    std::string device, error;
    if (!ResolvePort(o.port, device)) {
        std::fprintf(stderr, "velmor: %s: no such port in the port map (see 'velmor ports')\n", o.port.c_str());
        return false;
    }
    link.SetRetries(o.retries);
    link.SetTimeoutMs(o.timeoutMs ? o.timeoutMs : FittedTimeoutMs(line.baud));
    if (!link.Open(device, line, o.rs485, error)) {
        std::fprintf(stderr, "velmor: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool SwitchLine(const CliOptions& o, ModuleLink& link, LineSetting line)
{
    std::string error;
    link.SetTimeoutMs(o.timeoutMs ? o.timeoutMs : FittedTimeoutMs(line.baud));
    if (!link.Switch(line, error)) {
        std::fprintf(stderr, "velmor: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string ModuleText(const ModuleInfo& m, const LineSetting& line)
{
    char text[200];
    const char* mode = ModeName(m.mode);
    std::snprintf(text, sizeof text, "ID %u, %u baud, parity %s, mode %s, %s", m.id, line.baud, ParityName(line.parity),
                  mode ? mode : "none", ModelName(m.model));
    return text;
}

std::string ModuleJson(const ModuleInfo& m, const LineSetting& line)
{
    const char* mode = ModeName(m.mode);
    char text[240];
    std::snprintf(text, sizeof text, "{\"id\": %u, \"baud\": %u, \"parity\": \"%s\", \"mode\": %s, \"model\": \"%s\"}", m.id,
                  line.baud, ParityName(line.parity), mode ? ("\"" + std::string(mode) + "\"").c_str() : "null",
                  ModelName(m.model));
    return text;
}

std::string IsoTime(std::chrono::system_clock::time_point t)
{
    const time_t seconds = std::chrono::system_clock::to_time_t(t);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

} // namespace

int RunPorts(const CliOptions& o)
{
    const PortMap map = PortMap::Process();
    const std::vector<std::string> notes = PortMap::ProcessNotes();
    std::string json = "{\"ports\": [";
    bool firstEntry = true;
    for (const auto& [number, path] : map.Entries()) {
        TtyDevice probe;
        const bool free = probe.Open(path);
        const std::string state = free ? "free" : DescribeOpenFailure(errno);
        probe.Close();
        const std::string shown = map.DisplayPathOf(number);
        if (o.json) {
            json += std::string(firstEntry ? "" : ", ") + "{\"com\": " + std::to_string(number) +
                    ", \"path\": " + JsonString(shown) + ", \"state\": " + JsonString(state) + "}";
        } else {
            std::printf("COM%-3u %-40s %s\n", number, shown.c_str(), state.c_str());
        }
        firstEntry = false;
    }
    if (o.json) {
        json += "], \"left_out\": [";
        for (size_t i = 0; i < notes.size(); ++i) json += (i ? ", " : "") + JsonString(notes[i]);
        std::printf("%s]}\n", json.c_str());
        return 0;
    }
    if (map.Entries().empty()) std::printf("no ports\n");
    for (const std::string& note : notes) std::printf("left out: %s\n", note.c_str());
    return 0;
}

int RunGet(const CliOptions& o)
{
    ModuleLink link;
    if (!OpenLink(o, link, o.line)) return 4;
    ModuleInfo info;
    const Result r = QueryParameters(link, static_cast<uint8_t>(o.id), info);
    if (!r.ok()) {
        std::fprintf(stderr, "velmor: ID %d at %u baud, parity %s: %s\n", o.id, o.line.baud, ParityName(o.line.parity),
                     Describe(r).c_str());
        return ExitCodeOf(r);
    }
    std::printf("%s\n", o.json ? ModuleJson(info, info.line).c_str() : ModuleText(info, info.line).c_str());
    return 0;
}

int RunScan(const CliOptions& o)
{
    InstallInterruptHandler({SIGINT});
    ModuleLink link;
    if (!OpenLink(o, link, LineSetting{o.bauds.front(), o.parities.front()})) return 4;
    const bool progress = ::isatty(2);
    double leftMs = 0;
    for (uint32_t baud : o.bauds)
        for (char parity : o.parities)
            leftMs += static_cast<double>(o.ids.size()) * (RequestWireMs(baud, parity) + FittedTimeoutMs(baud));

    std::vector<std::pair<ModuleInfo, LineSetting>> found;
    for (uint32_t baud : o.bauds) {
        for (char parity : o.parities) {
            const LineSetting line{baud, parity};
            if (!SwitchLine(o, link, line)) return 4;
            for (int id : o.ids) {
                if (g_interrupted) break;
                if (progress)
                    std::fprintf(stderr, "\r%6u %-4s ID %3d  found %zu  about %.0f s left   ", baud, ParityName(parity),
                                 id, found.size(), leftMs / 1000);
                leftMs -= RequestWireMs(baud, parity) + FittedTimeoutMs(baud);
                ModuleInfo info;
                const Result r = QueryParameters(link, static_cast<uint8_t>(id), info);
                if (r.kind == Result::CheckBytes && !o.json)
                    std::fprintf(stderr, "%sID %d at %u baud, parity %s: a damaged reply (another line setting?)\n",
                                 progress ? "\n" : "", id, baud, ParityName(parity));
                if (!r.ok()) continue;
                // A module whose own parity differs from the line's can only be heard on a line
                // that carries no parity bit (a pseudo-terminal): it is listed at its own.
                if (info.lineKnown && info.line.parity != parity) continue;
                found.push_back({info, line});
                if (!o.json) std::printf("%s%s\n", progress ? "\r\033[K" : "", ModuleText(info, line).c_str());
                std::fflush(stdout);
                if (o.first) break;
            }
            if (g_interrupted || (o.first && !found.empty())) break;
        }
        if (g_interrupted || (o.first && !found.empty())) break;
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    if (o.json) {
        std::string json = "{\"modules\": [";
        for (size_t i = 0; i < found.size(); ++i) json += (i ? ", " : "") + ModuleJson(found[i].first, found[i].second);
        std::printf("%s]}\n", json.c_str());
    } else if (found.empty()) {
        std::printf("no module found\n");
    }
    return found.empty() ? 1 : 0;
}

int RunSet(const CliOptions& o)
{
    ModuleLink link;
    if (!OpenLink(o, link, o.line)) return 4;
    uint8_t id = static_cast<uint8_t>(o.id);
    LineSetting line = o.line;
    auto whereNow = [&](const char* step, const Result& r, const std::string& ifTaken) {
        std::fprintf(stderr, "velmor: %s was not confirmed: %s\n", step, Describe(r).c_str());
        std::fprintf(stderr, "velmor: the module is at ID %u, %u baud, parity %s%s\n", id, line.baud,
                     ParityName(line.parity), ifTaken.c_str());
        return ExitCodeOf(r);
    };

    ModuleInfo info;
    Result r = QueryParameters(link, id, info);
    if (!r.ok()) return whereNow("the first read of its parameters", r, "");

    // The safe order: what does not move the module first, its ID last.
    if (o.newMode) {
        r = link.Write(id, REG_MODE, static_cast<uint16_t>(*o.newMode));
        if (!r.ok()) return whereNow("the new mode", r, "");
        if (!o.json) std::printf("mode %s: confirmed\n", ModeName(*o.newMode));
    }
    auto moveLine = [&](const char* step, uint16_t reg, uint16_t value, LineSetting next) -> int {
        r = link.Write(id, reg, value);
        if (!r.ok()) {
            char taken[120];
            std::snprintf(taken, sizeof taken, " (or at %u baud, parity %s, if the write took effect)", next.baud,
                          ParityName(next.parity));
            return whereNow(step, r, r.kind == Result::Timeout ? taken : "");
        }
        line = next; // the module switched after its echo: follow it
        if (!SwitchLine(o, link, line)) return 4;
        r = QueryParameters(link, id, info);
        if (!r.ok()) return whereNow("the read-back at the new line setting", r, "");
        if (!o.json) std::printf("%s: confirmed, read back at %u baud, parity %s\n", step, line.baud, ParityName(line.parity));
        return 0;
    };
    if (o.newParity && *o.newParity != line.parity) {
        if (const int code = moveLine("the new parity", REG_PARITY, static_cast<uint16_t>(ModuleParityIndex(*o.newParity)),
                                      LineSetting{line.baud, *o.newParity}))
            return code;
    }
    if (o.newBaud && *o.newBaud != line.baud) {
        if (const int code = moveLine("the new baud rate", REG_BAUD, static_cast<uint16_t>(ModuleBaudIndex(*o.newBaud)),
                                      LineSetting{*o.newBaud, line.parity}))
            return code;
    }
    if (o.newId && *o.newId != id) {
        r = link.Write(id, REG_ID, static_cast<uint16_t>(*o.newId));
        if (!r.ok())
            return whereNow("the new ID", r,
                            r.kind == Result::Timeout ? " (or at ID " + std::to_string(*o.newId) + ", if the write took effect)"
                                                      : "");
        id = static_cast<uint8_t>(*o.newId);
        r = QueryParameters(link, id, info);
        if (!r.ok()) return whereNow("the read-back at the new ID", r, "");
        if (!o.json) std::printf("ID %u: confirmed, read back\n", id);
    }
    std::printf("%s\n", o.json ? ModuleJson(info, line).c_str() : ModuleText(info, line).c_str());
    return 0;
}

int RunRead(const CliOptions& o)
{
    ModuleLink link;
    if (!OpenLink(o, link, o.line)) return 4;
    const uint8_t id = static_cast<uint8_t>(o.id);
    ModuleInfo info;
    Result r = QueryParameters(link, id, info);
    if (!r.ok()) {
        std::fprintf(stderr, "velmor: ID %d: %s\n", o.id, Describe(r).c_str());
        return ExitCodeOf(r);
    }
    InstallInterruptHandler({SIGINT, SIGTERM});

    long samples = 0, timeouts = 0, checkErrors = 0, exceptions = 0;
    int lastFailure = 0;
    if (o.csv) std::printf("time,AI0,AI1,AI2,AI3\n");
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; !g_interrupted && (o.count == 0 || n < o.count); ++n) {
        if (n > 0) {
            next += std::chrono::milliseconds(o.intervalMs);
            while (!g_interrupted && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    next - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
            if (g_interrupted) break;
        }
        std::array<uint16_t, 4> raw{};
        const auto when = std::chrono::system_clock::now();
        r = QueryInputs(link, id, raw);
        ++samples;
        if (!r.ok()) {
            timeouts += r.kind == Result::Timeout;
            checkErrors += r.kind == Result::CheckBytes;
            exceptions += r.kind == Result::Exception;
            lastFailure = ExitCodeOf(r);
            std::fprintf(stderr, "velmor: %s sample %ld: %s\n", IsoTime(when).c_str(), n + 1, Describe(r).c_str());
            continue;
        }
        std::string values[4];
        for (int k = 0; k < 4; ++k) values[k] = FormatInputValue(ScaleRawInput(raw[k]));
        if (o.json) {
            std::printf("{\"time\": \"%s\", \"id\": %u, \"model\": \"%s\", \"unit\": \"%s\", \"inputs\": [%s, %s, %s, %s], "
                        "\"raw\": [%u, %u, %u, %u]}\n",
                        IsoTime(when).c_str(), id, ModelName(info.model), UnitOf(info.model), values[0].c_str(),
                        values[1].c_str(), values[2].c_str(), values[3].c_str(), raw[0], raw[1], raw[2], raw[3]);
        } else if (o.csv) {
            std::printf("%s,%s,%s,%s,%s\n", IsoTime(when).c_str(), values[0].c_str(), values[1].c_str(),
                        values[2].c_str(), values[3].c_str());
        } else {
            const char* unit = UnitOf(info.model);
            std::printf("AI0 %s %s  AI1 %s %s  AI2 %s %s  AI3 %s %s\n", values[0].c_str(), unit, values[1].c_str(), unit,
                        values[2].c_str(), unit, values[3].c_str(), unit);
        }
        std::fflush(stdout);
    }
    std::fprintf(stderr, "velmor: samples %ld, time-outs %ld, check-byte errors %ld, exceptions %ld\n", samples, timeouts,
                 checkErrors, exceptions);
    return lastFailure;
}

/*
 * Lists or changes the COM port map, reads one module's parameters, and scans a line for modules.
 * Results go out through Print, and a failed write becomes EXIT_OUTPUT_FAILED; messages go through
 * Tell. The get and scan commands each hold their own ModuleLink and open it before any question
 * is asked. A scan takes its steps from a ScanWalk, switches the line when the walk reaches a new
 * setting, and sends each ID one parameter query. StopSignals is the state the scan shares with
 * the rest of the program: it is looked at before each step and once after the loop.
 */
#include "Commands.h"
#include "ModbusTcpTransport.h"

#include "CommandSupport.h"
#include "Journal.h"

#include "ModuleQuery.h"
#include "ModuleRequest.h"
#include "OpenFailure.h"
#include "PollSchedule.h"
#include "NetworkEndpoint.h"
#include "PortMap.h"
#include "SampleFormat.h"
#include "StopSignals.h"
#include "TerminalKeys.h"
#include "LineTransport.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "COM7" as 7; 0 for anything else.
unsigned ComNumber(const std::string& text)
{
    // Four or five characters leave one or two digits, so the result is at most 99 and cannot
    // overflow. The prefix is all capitals or all small letters: "Com7" gives 0.
    if (text.size() < 4 || text.size() > 5 || (text.compare(0, 3, "COM") != 0 && text.compare(0, 3, "com") != 0))
        return 0;
    unsigned n = 0;
    for (size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        // "COM12" gives 1, then 1 * 10 + 2 = 12. "COM0" also ends as 0, which callers take as no
        // port number.
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return n;
}

// A mapping is handled first and returns on every path, so an unmapping given along with it is not
// looked at.
int ChangePortMap(const CliOptions& o)
{
    std::string error;
    if (!o.map.empty()) {
        const size_t equals = o.map.find('=');
        const unsigned number = ComNumber(o.map.substr(0, equals));
        // Without '=' the substr above takes the whole text, so "COM7" alone still yields 7. The
        // npos test has to come before `equals + 1` is used, which would wrap to 0 and pass the
        // whole text on as the endpoint.
        if (equals == std::string::npos || number == 0) {
            Tell(Priority::Error, "velmor: --map COMN=tcp://HOST:PORT or COMN=rfc2217://HOST:PORT\n");
            return EXIT_BAD_USAGE;
        }
        if (!PortMap::MapNetworkPort(number, o.map.substr(equals + 1), error)) {
            Tell(Priority::Error, "velmor: %s\n", error.c_str());
            return EXIT_BAD_USAGE;
        }
        // The mapping has already succeeded here, so EXIT_OUTPUT_FAILED reports only the lost
        // confirmation.
        return Print("COM" + std::to_string(number) + " " + o.map.substr(equals + 1)) ? EXIT_DONE : EXIT_OUTPUT_FAILED;
    }
    const unsigned number = ComNumber(o.unmap);
    if (number == 0) {
        Tell(Priority::Error, "velmor: --unmap COMN\n");
        return EXIT_BAD_USAGE;
    }
    if (!PortMap::UnmapPort(number, error)) {
        Tell(Priority::Error, "velmor: %s\n", error.c_str());
        return EXIT_BAD_USAGE;
    }
    return Print("COM" + std::to_string(number) + " unmapped") ? EXIT_DONE : EXIT_OUTPUT_FAILED;
}

} // namespace

int RunPorts(const CliOptions& o)
{
    if (!o.map.empty() || !o.unmap.empty()) return ChangePortMap(o);
    const PortMap map = PortMap::Process();
    const std::vector<std::string> notes = PortMap::ProcessNotes();
    std::string json = "{\"ports\": [";
    std::string text;
    bool firstEntry = true;
    for (const auto& [number, path] : map.Entries()) {
        // A serial device server's port is not connected to here: a server may hand it over
        // from the program that has it.
        std::string state = "network";
        if (!LooksLikeNetworkEndpoint(path)) {
            state = LocalPortState(path);
        }
        const std::string shown = map.DisplayPathOf(number);
        if (o.json) {
            json += std::string(firstEntry ? "" : ", ") + "{\"com\": " + std::to_string(number) +
                    ", \"path\": " + JsonString(shown) + ", \"state\": " + JsonString(state) + "}";
        } else {
            char row[64];
            // The prefix is seven characters for numbers up to three digits: "COM7" is followed by
            // three spaces.
            std::snprintf(row, sizeof row, "COM%-3u ", number);
            std::string line = row + shown;
            // Pads to 47, which leaves 40 columns for the path after the prefix. A longer path is
            // kept whole and pushes its state to the right.
            if (line.size() < 47) line.resize(47, ' ');
            text += line + " " + state + "\n";
        }
        firstEntry = false;
    }
    if (o.json) {
        json += "], \"left_out\": [";
        for (size_t i = 0; i < notes.size(); ++i) json += (i ? ", " : "") + JsonString(notes[i]);
        return Print(json + "]}") ? EXIT_DONE : EXIT_OUTPUT_FAILED;
    }
    if (map.Entries().empty()) text += "no ports\n";
    for (const std::string& note : notes) text += "left out: " + note + "\n";
    // Print ends the line itself, so the last line end is dropped. The text cannot be empty: it
    // holds at least one row or "no ports".
    text.pop_back();
    return Print(text) ? EXIT_DONE : EXIT_OUTPUT_FAILED;
}

int RunGet(const CliOptions& o)
{
    ModuleLink link;
    ModuleInfo info;
    // A code of -1 means `info` is filled; anything from 0 up is an exit status whose reason has
    // already been told.
    if (const int code = OpenAndIdentify(o, link, info); code >= 0) return code;
    return Print(o.json ? ModuleJson(info, info.line) : ModuleText(info, info.line)) ? EXIT_DONE : EXIT_OUTPUT_FAILED;
}

int RunScan(const CliOptions& o)
{
    ModuleLink link;
    // Takes the first of each list, so both must hold at least one entry.
    if (!OpenLink(o, link, LineSetting{o.bauds.front(), o.parities.front()})) return EXIT_PORT_FAILED;
    // Looks at standard error, where the progress line goes, so it still shows when the results
    // are redirected.
    const bool progress = IsTerminal(2);
    std::vector<uint32_t> bauds = o.bauds;
    std::vector<char> parities = o.parities;
    if (!link.CanChangeLine()) {
        // Behind a raw TCP server the line runs at the server's setting, whatever is asked.
        bauds = {o.line.baud};
        parities = {o.line.parity};
        Tell(Priority::Info, "velmor: %s: %s: asking at %u baud, parity %s\n", link.Device().c_str(),
             IsModbusTcpGateway(link.Device()) ? "a Modbus TCP gateway keeps its own serial setting"
                                               : "a raw TCP port has its server's one setting",
             o.line.baud, ParityName(o.line.parity));
        // The port was opened at the first listed setting, which may differ from the one setting
        // asked at here.
        if (!SwitchLine(o, link, o.line)) return EXIT_PORT_FAILED;
    }
    ScanWalk walk(bauds, parities, o.ids);

    std::vector<std::pair<ModuleInfo, LineSetting>> found;
    size_t asked = 0; // questions that got their answer or their time-out
    ScanStep step;
    for (;;) {
        if (StopSignals::Caught()) break;
        // Read before Next() moves the walk on, so the estimate belongs to the state before this
        // question.
        const double leftMs = walk.LeftMs();
        if (!walk.Next(step)) break;
        const LineSetting line{step.baud, step.parity};
        if (walk.NewSetting() && !SwitchLine(o, link, line)) return EXIT_PORT_FAILED;
        if (progress)
            std::fprintf(stderr, "\r%zu/%zu  %6u %-4s ID %3d  found %zu  about %.0f s left\033[K", walk.Done() - 1,
                         walk.Total(), step.baud, ParityName(step.parity), step.id, found.size(), leftMs / 1000);
        ModuleInfo info;
        const Result r = QueryParameters(link, static_cast<uint8_t>(step.id), info);
        // A question cut off by a stop is not counted; the loop then ends at its next look at
        // StopSignals.
        if (r.kind != Result::Interrupted) ++asked;
        // A lost port ends the scan at once. Modules found so far stand as text lines already
        // printed, while JSON is written only after the loop.
        if (r.kind == Result::Gone) {
            Tell(Priority::Error, "%svelmor: %s\n", progress ? "\n" : "", Describe(r).c_str());
            return EXIT_PORT_FAILED;
        }
        // Other failures pass without a message, and with --json these warnings are left out too.
        if ((r.kind == Result::CheckBytes || r.kind == Result::Failed) && !o.json)
            Tell(Priority::Warning, "%sID %d at %u baud, parity %s: %s\n", progress ? "\r\033[K" : "", step.id, step.baud,
                 ParityName(step.parity),
                 r.kind == Result::CheckBytes ? "a damaged reply (another line setting?)" : Describe(r).c_str());
        if (!r.ok()) continue;
        // A module whose own parity differs from the line's can only be heard on a line that
        // carries no parity bit (a pseudo-terminal): it is listed at its own.
        if (info.line.parity != step.parity) continue;
        // Keeps the setting the module was heard on beside what it reported, since JSON output
        // needs both after the loop.
        found.push_back({info, line});
        if (!o.json && !Print((progress ? "\r\033[K" : "") + ModuleText(info, line))) return EXIT_OUTPUT_FAILED;
        if (o.first) break;
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    // Read once, so the "no module found" line and the exit status agree even if a signal arrives
    // between them.
    const bool interrupted = StopSignals::Caught() != 0;
    bool written = true;
    if (o.json) {
        std::string json = "{\"modules\": [";
        for (size_t i = 0; i < found.size(); ++i) json += (i ? ", " : "") + ModuleJson(found[i].first, found[i].second);
        written = Print(json + "]}");
    } else if (found.empty() && !interrupted) {
        written = Print("no module found");
    }
    // A failed write outranks an interruption in the exit status.
    if (!written) return EXIT_OUTPUT_FAILED;
    // A scan cut short found what it lists, and nothing can be said of the rest.
    if (interrupted) {
        Tell(Priority::Warning, "velmor: scan interrupted after %zu of %zu questions; %zu module(s) found\n",
             asked, walk.Total(), found.size());
        return StopSignals::ExitStatus();
    }
    return found.empty() ? EXIT_NO_ANSWER : EXIT_DONE;
}

#include "Commands.h"

#include "CommandSupport.h"

#include "ModuleQuery.h"
#include "ModuleRequest.h"
#include "OpenFailure.h"
#include "PollSchedule.h"
#include "PortMap.h"
#include "SampleFormat.h"
#include "StopSignals.h"
#include "TtyDevice.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int RunPorts(const CliOptions& o)
{
    const PortMap map = PortMap::Process();
    const std::vector<std::string> notes = PortMap::ProcessNotes();
    std::string json = "{\"ports\": [";
    std::string text;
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
            char row[64];
            std::snprintf(row, sizeof row, "COM%-3u ", number);
            std::string line = row + shown;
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
    text.pop_back();
    return Print(text) ? EXIT_DONE : EXIT_OUTPUT_FAILED;
}

int RunGet(const CliOptions& o)
{
    ModuleLink link;
    ModuleInfo info;
    if (const int code = OpenAndIdentify(o, link, info); code >= 0) return code;
    return Print(o.json ? ModuleJson(info, info.line) : ModuleText(info, info.line)) ? EXIT_DONE : EXIT_OUTPUT_FAILED;
}

int RunScan(const CliOptions& o)
{
    ModuleLink link;
    if (!OpenLink(o, link, LineSetting{o.bauds.front(), o.parities.front()})) return EXIT_PORT_FAILED;
    const bool progress = ::isatty(2);
    ScanWalk walk(o.bauds, o.parities, o.ids);

    std::vector<std::pair<ModuleInfo, LineSetting>> found;
    size_t asked = 0; // questions that got their answer or their time-out
    ScanStep step;
    for (;;) {
        if (StopSignals::Caught()) break;
        const double leftMs = walk.LeftMs();
        if (!walk.Next(step)) break;
        const LineSetting line{step.baud, step.parity};
        if (walk.NewSetting() && !SwitchLine(o, link, line)) return EXIT_PORT_FAILED;
        if (progress)
            std::fprintf(stderr, "\r%zu/%zu  %6u %-4s ID %3d  found %zu  about %.0f s left\033[K", walk.Done() - 1,
                         walk.Total(), step.baud, ParityName(step.parity), step.id, found.size(), leftMs / 1000);
        ModuleInfo info;
        const Result r = QueryParameters(link, static_cast<uint8_t>(step.id), info);
        if (r.kind != Result::Interrupted) ++asked;
        if (r.kind == Result::Gone) {
            std::fprintf(stderr, "%svelmor: %s\n", progress ? "\n" : "", Describe(r).c_str());
            return EXIT_PORT_FAILED;
        }
        if ((r.kind == Result::CheckBytes || r.kind == Result::Failed) && !o.json)
            std::fprintf(stderr, "%sID %d at %u baud, parity %s: %s\n", progress ? "\r\033[K" : "", step.id, step.baud,
                         ParityName(step.parity),
                         r.kind == Result::CheckBytes ? "a damaged reply (another line setting?)" : Describe(r).c_str());
        if (!r.ok()) continue;
        // A module whose own parity differs from the line's can only be heard on a line that
        // carries no parity bit (a pseudo-terminal): it is listed at its own.
        if (info.line.parity != step.parity) continue;
        found.push_back({info, line});
        if (!o.json && !Print((progress ? "\r\033[K" : "") + ModuleText(info, line))) return EXIT_OUTPUT_FAILED;
        if (o.first) break;
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    const bool interrupted = StopSignals::Caught() != 0;
    bool written = true;
    if (o.json) {
        std::string json = "{\"modules\": [";
        for (size_t i = 0; i < found.size(); ++i) json += (i ? ", " : "") + ModuleJson(found[i].first, found[i].second);
        written = Print(json + "]}");
    } else if (found.empty() && !interrupted) {
        written = Print("no module found");
    }
    if (!written) return EXIT_OUTPUT_FAILED;
    // A scan cut short found what it lists, and nothing can be said of the rest.
    if (interrupted) {
        std::fprintf(stderr, "velmor: scan interrupted after %zu of %zu questions; %zu module(s) found\n",
                     asked, walk.Total(), found.size());
        return StopSignals::ExitStatus();
    }
    return found.empty() ? EXIT_NO_ANSWER : EXIT_DONE;
}

int RunSet(const CliOptions& o)
{
    ModuleLink link;
    if (!OpenLink(o, link, o.line)) return EXIT_PORT_FAILED;
    uint8_t id = static_cast<uint8_t>(o.id);
    LineSetting line = o.line;
    std::vector<std::string> confirmed;

    // Where the module is: `line`/`id` as last confirmed, and where it went if a write whose
    // echo did not come back as sent (or at all) took effect.
    auto whereNow = [&](const std::string& step, const Result& r, const std::string& ifTaken) {
        if (r.kind == Result::Interrupted || StopSignals::Caught())
            std::fprintf(stderr, "velmor: interrupted during %s\n", step.c_str());
        else
            std::fprintf(stderr, "velmor: %s was not confirmed: %s\n", step.c_str(), Describe(r).c_str());
        std::string done;
        for (const std::string& c : confirmed) done += (done.empty() ? "" : ", ") + c;
        if (!done.empty()) std::fprintf(stderr, "velmor: confirmed before: %s\n", done.c_str());
        std::fprintf(stderr, "velmor: the module is at %s%s\n", LineText(id, line).c_str(), ifTaken.c_str());
        return (r.kind == Result::Interrupted || StopSignals::Caught()) ? StopSignals::ExitStatus() : ExitCodeOf(r);
    };
    // After a write that came back otherwise than as sent, or not at all: the module may have
    // taken it. Only an exception reply says it did not.
    auto ifTaken = [&](const Result& r, const std::string& there) {
        return r.kind == Result::Exception ? std::string() : " (or at " + there + ", if the write took effect)";
    };
    auto stopAsked = [&](const std::string& next) {
        Result interrupted;
        interrupted.kind = Result::Interrupted;
        return StopSignals::Caught() ? whereNow(next, interrupted, "") : 0;
    };

    ModuleInfo info;
    Result r = QueryParameters(link, id, info);
    if (!r.ok()) return whereNow("the first read of its parameters", r, "");
    if (o.newMode && !SpecOf(info.model).hasMode) {
        std::fprintf(stderr, "velmor: ID %u is a KVT-6150-V10, which has no conversion mode: nothing was written\n", id);
        return EXIT_BAD_USAGE;
    }

    const LineSetting target{o.newBaud.value_or(line.baud), o.newParity.value_or(line.parity)};
    if (o.newId && *o.newId != id && !o.force) {
        // Another module at the new ID on the module's new line would answer together with it
        // from then on, and both would be lost.
        if (target.baud != line.baud || target.parity != line.parity) {
            if (!SwitchLine(o, link, target)) return EXIT_PORT_FAILED;
        }
        ModuleInfo other;
        r = QueryParameters(link, static_cast<uint8_t>(*o.newId), other);
        if (r.kind == Result::Interrupted || r.kind == Result::Gone) return whereNow("the check of the new ID", r, "");
        if (r.kind != Result::Timeout) { // any reply at all: something answers at that ID
            std::fprintf(stderr,
                         "velmor: ID %d answers already at %u baud, parity %s (%s): nothing was written; choose "
                         "another ID, or --force to move the module there anyway\n",
                         *o.newId, target.baud, ParityName(target.parity),
                         r.ok() ? ModuleText(other, target).c_str() : Describe(r).c_str());
            return EXIT_EXCEPTION_REPLY;
        }
        if ((target.baud != line.baud || target.parity != line.parity) && !SwitchLine(o, link, line)) return EXIT_PORT_FAILED;
    }
    if (const int code = stopAsked("the first write")) return code;

    // The safe order: what does not move the module first, its ID last.
    if (o.newMode) {
        r = link.Write(id, REG_MODE, static_cast<uint16_t>(ModeRegister(*o.newMode)));
        if (!r.ok())
            return whereNow("the new mode", r,
                            r.kind == Result::Exception ? "" : ", mode " + std::string(ModeName(info.mode)) +
                                                                   " (or " + ModeName(*o.newMode) +
                                                                   ", if the write took effect)");
        confirmed.push_back(std::string("mode ") + ModeName(*o.newMode));
        if (!o.json && !Print(std::string("mode ") + ModeName(*o.newMode) + ": confirmed")) return EXIT_OUTPUT_FAILED;
        if (const int code = stopAsked("the next step")) return code;
    }
    auto moveLine = [&](const char* step, const char* what, uint16_t reg, uint16_t value, LineSetting next) -> int {
        r = link.Write(id, reg, value);
        if (!r.ok()) return whereNow(step, r, ifTaken(r, LineText(id, next)));
        line = next; // the module switched after its echo: follow it
        confirmed.push_back(what);
        if (!SwitchLine(o, link, line)) return EXIT_PORT_FAILED;
        if (const int code = stopAsked("the read-back at the new line setting")) return code;
        r = QueryParameters(link, id, info);
        if (!r.ok()) return whereNow("the read-back at the new line setting", r, "");
        char text[160];
        std::snprintf(text, sizeof text, "%s: confirmed, read back at %u baud, parity %s", step, line.baud,
                      ParityName(line.parity));
        if (!o.json && !Print(text)) return EXIT_OUTPUT_FAILED;
        return stopAsked("the next step");
    };
    if (o.newParity && *o.newParity != line.parity) {
        const std::string what = std::string("parity ") + ParityName(*o.newParity);
        if (const int code = moveLine("the new parity", what.c_str(), REG_PARITY,
                                      static_cast<uint16_t>(ModuleParityIndex(*o.newParity)),
                                      LineSetting{line.baud, *o.newParity}))
            return code;
    }
    if (o.newBaud && *o.newBaud != line.baud) {
        const std::string what = std::to_string(*o.newBaud) + " baud";
        if (const int code = moveLine("the new baud rate", what.c_str(), REG_BAUD,
                                      static_cast<uint16_t>(ModuleBaudIndex(*o.newBaud)),
                                      LineSetting{*o.newBaud, line.parity}))
            return code;
    }
    bool readBack = false;
    if (o.newId && *o.newId != id) {
        r = link.Write(id, REG_ID, static_cast<uint16_t>(*o.newId));
        if (!r.ok()) return whereNow("the new ID", r, ifTaken(r, LineText(static_cast<uint8_t>(*o.newId), line)));
        id = static_cast<uint8_t>(*o.newId);
        confirmed.push_back("ID " + std::to_string(id));
        if (const int code = stopAsked("the read-back at the new ID")) return code;
        r = QueryParameters(link, id, info);
        if (!r.ok()) return whereNow("the read-back at the new ID", r, "");
        readBack = true;
        if (!o.json && !Print("ID " + std::to_string(id) + ": confirmed, read back")) return EXIT_OUTPUT_FAILED;
    }
    // The last line says what the module holds now: read back after the last write.
    if (!readBack && o.newMode) {
        r = QueryParameters(link, id, info);
        if (!r.ok()) return whereNow("the read-back of the mode", r, "");
    }
    if (o.newMode && info.mode != *o.newMode) {
        std::fprintf(stderr, "velmor: the mode reads back as %s after the write of %s was confirmed\n",
                     ModeName(info.mode), ModeName(*o.newMode));
        return EXIT_NO_ANSWER;
    }
    return Print(o.json ? ModuleJson(info, line) : ModuleText(info, line)) ? EXIT_DONE : EXIT_OUTPUT_FAILED;
}

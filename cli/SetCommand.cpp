// velmor set: a module's new mode, parity, baud rate and ID, written in a safe order (what does
// not move the module first, its ID last), each write confirmed by its echo and the module
// followed to its new line and read back there. On a failure or a stop it says which step was
// not confirmed, what was, and where the module is now.

#include "Commands.h"

#include "CommandSupport.h"
#include "Journal.h"
#include "ModuleQuery.h"
#include "ModuleRequest.h"
#include "SampleFormat.h"
#include "StopSignals.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

class ModuleSetter {
public:
    ModuleSetter(const LineOptions& lineOptions, const SetOptions& set)
        : m_options(lineOptions), m_set(set), m_id(static_cast<uint8_t>(lineOptions.id)), m_line(lineOptions.line)
    {
    }

    int Run()
    {
        if (!OpenLink(m_options, m_link, m_line)) return EXIT_PORT_FAILED;
        Result r = QueryParameters(m_link, m_id, m_info);
        if (!r.ok()) return WhereNow("the first read of its parameters", r, "");
        if (m_set.newMode && !SpecOf(m_info.model).hasMode) {
            Tell(Priority::Error, "velmor: ID %u is a KVT-6150-V10, which has no conversion mode: nothing was written\n",
                 m_id);
            return EXIT_BAD_USAGE;
        }
        if (const int code = CheckNewIdIsFree(); code >= 0) return code;
        if (const int code = StopAsked("the first write")) return code;
        // The safe order: what does not move the module first, its ID last.
        if (const int code = WriteMode()) return code;
        if (m_set.newParity && *m_set.newParity != m_line.parity) {
            const std::string what = std::string("parity ") + ParityName(*m_set.newParity);
            if (const int code = MoveLine("the new parity", what, REG_PARITY,
                                          static_cast<uint16_t>(ModuleParityIndex(*m_set.newParity)),
                                          LineSetting{m_line.baud, *m_set.newParity}))
                return code;
        }
        if (m_set.newBaud && *m_set.newBaud != m_line.baud) {
            const std::string what = std::to_string(*m_set.newBaud) + " baud";
            if (const int code = MoveLine("the new baud rate", what, REG_BAUD,
                                          static_cast<uint16_t>(ModuleBaudIndex(*m_set.newBaud)),
                                          LineSetting{*m_set.newBaud, m_line.parity}))
                return code;
        }
        bool readBack = false;
        if (const int code = WriteId(readBack)) return code;
        return ReadBackLast(readBack);
    }

private:
    // Where the module is: `m_line`/`m_id` as last confirmed, and where it went if a write whose
    // echo did not come back as sent (or at all) took effect.
    int WhereNow(const std::string& step, const Result& r, const std::string& ifTaken)
    {
        const bool stopped = r.kind == Result::Interrupted || StopSignals::Caught();
        if (stopped)
            Tell(Priority::Error, "velmor: interrupted during %s\n", step.c_str());
        else
            Tell(Priority::Error, "velmor: %s was not confirmed: %s\n", step.c_str(), Describe(r).c_str());
        std::string done;
        for (const std::string& c : m_confirmed) done += (done.empty() ? "" : ", ") + c;
        if (!done.empty()) Tell(Priority::Error, "velmor: confirmed before: %s\n", done.c_str());
        Tell(Priority::Error, "velmor: the module is at %s%s\n", LineText(m_id, m_line).c_str(), ifTaken.c_str());
        return stopped ? StopSignals::ExitStatus() : ExitCodeOf(r);
    }

    // After a write that came back otherwise than as sent, or not at all: the module may have
    // taken it. Only an exception reply says it did not.
    static std::string IfTaken(const Result& r, const std::string& there)
    {
        return r.kind == Result::Exception ? std::string() : " (or at " + there + ", if the write took effect)";
    }

    int StopAsked(const std::string& next)
    {
        Result interrupted;
        interrupted.kind = Result::Interrupted;
        return StopSignals::Caught() ? WhereNow(next, interrupted, "") : 0;
    }

    bool Say(const std::string& line) const { return m_options.json || Print(line); }

    // Another module at the new ID on the module's new line would answer together with it from
    // then on, and both would be lost. -1 when the ID is free (or --force), else the exit status.
    int CheckNewIdIsFree()
    {
        if (!m_set.newId || *m_set.newId == m_id || m_set.force) return -1;
        const LineSetting target{m_set.newBaud.value_or(m_line.baud), m_set.newParity.value_or(m_line.parity)};
        const bool elsewhere = target.baud != m_line.baud || target.parity != m_line.parity;
        if (elsewhere && !SwitchLine(m_options, m_link, target)) return EXIT_PORT_FAILED;
        ModuleInfo other;
        const Result r = QueryParameters(m_link, static_cast<uint8_t>(*m_set.newId), other);
        if (r.kind == Result::Interrupted || r.kind == Result::Gone) return WhereNow("the check of the new ID", r, "");
        if (r.kind != Result::Timeout) { // any reply at all: something answers at that ID
            Tell(Priority::Error,
                 "velmor: ID %d answers already at %u baud, parity %s (%s): nothing was written; choose "
                 "another ID, or --force to move the module there anyway\n",
                 *m_set.newId, target.baud, ParityName(target.parity),
                 r.ok() ? ModuleText(other, target).c_str() : Describe(r).c_str());
            return EXIT_EXCEPTION_REPLY;
        }
        if (elsewhere && !SwitchLine(m_options, m_link, m_line)) return EXIT_PORT_FAILED;
        return -1;
    }

    int WriteMode()
    {
        if (!m_set.newMode) return 0;
        const Result r = m_link.Write(m_id, REG_MODE, static_cast<uint16_t>(ModeRegister(*m_set.newMode)));
        if (!r.ok())
            return WhereNow("the new mode", r,
                            r.kind == Result::Exception ? "" : ", mode " + std::string(ModeName(m_info.mode)) + " (or " +
                                                                   ModeName(*m_set.newMode) + ", if the write took effect)");
        const std::string what = std::string("mode ") + ModeName(*m_set.newMode);
        m_confirmed.push_back(what);
        if (!Say(what + ": confirmed")) return EXIT_OUTPUT_FAILED;
        return StopAsked("the next step");
    }

    // A write that moves the module to another line setting: it switches after its echo, and is
    // followed there and read back.
    int MoveLine(const char* step, const std::string& what, uint16_t reg, uint16_t value, LineSetting next)
    {
        Result r = m_link.Write(m_id, reg, value);
        if (!r.ok()) return WhereNow(step, r, IfTaken(r, LineText(m_id, next)));
        m_line = next;
        m_confirmed.push_back(what);
        if (!SwitchLine(m_options, m_link, m_line)) return EXIT_PORT_FAILED;
        if (const int code = StopAsked("the read-back at the new line setting")) return code;
        r = QueryParameters(m_link, m_id, m_info);
        if (!r.ok()) return WhereNow("the read-back at the new line setting", r, "");
        char text[160];
        std::snprintf(text, sizeof text, "%s: confirmed, read back at %u baud, parity %s", step, m_line.baud,
                      ParityName(m_line.parity));
        if (!Say(text)) return EXIT_OUTPUT_FAILED;
        return StopAsked("the next step");
    }

    int WriteId(bool& readBack)
    {
        if (!m_set.newId || *m_set.newId == m_id) return 0;
        const uint8_t newId = static_cast<uint8_t>(*m_set.newId);
        Result r = m_link.Write(m_id, REG_ID, newId);
        if (!r.ok()) return WhereNow("the new ID", r, IfTaken(r, LineText(newId, m_line)));
        m_id = newId;
        m_confirmed.push_back("ID " + std::to_string(m_id));
        if (const int code = StopAsked("the read-back at the new ID")) return code;
        r = QueryParameters(m_link, m_id, m_info);
        if (!r.ok()) return WhereNow("the read-back at the new ID", r, "");
        readBack = true;
        return Say("ID " + std::to_string(m_id) + ": confirmed, read back") ? 0 : EXIT_OUTPUT_FAILED;
    }

    // The last line says what the module holds now: read back after the last write.
    int ReadBackLast(bool readBack)
    {
        if (!readBack && m_set.newMode) {
            const Result r = QueryParameters(m_link, m_id, m_info);
            if (!r.ok()) return WhereNow("the read-back of the mode", r, "");
        }
        if (m_set.newMode && m_info.mode != *m_set.newMode) {
            Tell(Priority::Error, "velmor: the mode reads back as %s after the write of %s was confirmed\n",
                 ModeName(m_info.mode), ModeName(*m_set.newMode));
            return EXIT_NO_ANSWER;
        }
        return Print(m_options.json ? ModuleJson(m_info, m_line) : ModuleText(m_info, m_line)) ? EXIT_DONE
                                                                                                : EXIT_OUTPUT_FAILED;
    }

    const LineOptions& m_options;
    const SetOptions& m_set;
    ModuleLink m_link;
    uint8_t m_id;
    LineSetting m_line;
    ModuleInfo m_info;
    std::vector<std::string> m_confirmed;
};

} // namespace

int RunSet(const LineOptions& line, const SetOptions& set)
{
    return ModuleSetter(line, set).Run();
}

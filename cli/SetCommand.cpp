// velmor set: a module's new mode, parity, baud rate and ID, the setting sequence run on the
// link (each write confirmed and read back, the ID last); on a failure or a stop it says which
// step was not confirmed, what was, and where the module is now.

#include "Commands.h"

#include "CommandSupport.h"
#include "Journal.h"
#include "ModbusTcpTransport.h"
#include "ModuleQuery.h"
#include "SampleFormat.h"
#include "SequenceOnLink.h"
#include "StopSignals.h"

int SettingExitStatus(const LineOptions& o, const SettingSequence& setting)
{
    switch (setting.Status()) {
    case SettingSequence::Outcome::Done:
        return Print(o.json ? ModuleJson(setting.Module(), setting.Line()) : ModuleText(setting.Module(), setting.Line()))
                   ? EXIT_DONE
                   : EXIT_OUTPUT_FAILED;
    case SettingSequence::Outcome::Failed: return ExitCodeOf(setting.Failure());
    case SettingSequence::Outcome::Stopped: return StopSignals::ExitStatus();
    case SettingSequence::Outcome::NoMode: return EXIT_BAD_USAGE;
    case SettingSequence::Outcome::IdTaken: {
        const SettingChanges& c = setting.Changes();
        Tell(Priority::Error,
             "velmor: ID %d answers already at %u baud, parity %s (%s): nothing was written; choose "
             "another ID, or --force to move the module there anyway\n",
             *c.newId, c.newBaud.value_or(o.line.baud), ParityName(c.newParity.value_or(o.line.parity)),
             setting.TakenBy().c_str());
        return EXIT_EXCEPTION_REPLY;
    }
    case SettingSequence::Outcome::ModeNotTaken: return EXIT_NO_ANSWER;
    case SettingSequence::Outcome::OutputFailed: return EXIT_OUTPUT_FAILED;
    case SettingSequence::Outcome::Running: break;
    }
    return EXIT_FAULT;
}

int RunSet(const LineOptions& line, const SetOptions& set)
{
    ModuleLink link;
    if (!OpenLink(line, link, line.line)) return EXIT_PORT_FAILED;
    // Through a raw TCP server the module would move to a setting the server's side never takes.
    if ((set.newBaud || set.newParity) && !link.CanChangeLine() && !line.serverFollows) {
        if (IsModbusTcpGateway(line.port))
            Tell(Priority::Error, "velmor: a Modbus TCP gateway keeps its own serial setting: set the module's baud rate "
                                  "and parity on its line, or set the gateway (then --server-follows)\n");
        else
            Tell(Priority::Error, "velmor: a raw TCP port cannot change the server's serial settings: use rfc2217:// or "
                                  "set the server (then --server-follows)\n");
        return EXIT_BAD_USAGE;
    }
    SettingSequence setting(static_cast<uint8_t>(line.id), line.line, set);
    setting.onNote = NotesToTerminal(line.json);
    if (!RunOnLink(line, link, setting)) return EXIT_PORT_FAILED;
    return SettingExitStatus(line, setting);
}

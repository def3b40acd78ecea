/*
 * Steps one module from wherever it answers to its planned setting, as a state machine driven from
 * outside: the caller puts Question() on the line and hands the reply to Answered(), which moves
 * m_step on. The plan's address is looked at first; from there the path leads through a
 * confirmation or a wait for a new module, then through a SettingSequence if something differs.
 * m_id and m_line hold the address in use at each step. End() fixes the outcome and stops further
 * questions.
 */
#include "PlannedSetUp.h"

#include "ModuleTexts.h"

namespace {

LineSetting PlannedLine(const PlannedModule& p)
{
    return LineSetting{p.baud, p.parity};
}

// Compares only model and mode: ID, baud rate and parity are already proven by the module having
// answered at the plan's address.
bool AsPlanned(const ModuleInfo& info, const PlannedModule& p)
{
    return info.model == p.model && ModeOf(p.model, info.mode) == ModeOf(p.model, p.mode);
}

} // namespace

// Starts out at the plan's own address, which is what the first question uses. The ID is narrowed
// to one byte, so the plan must hold one that fits.
PlannedSetUp::PlannedSetUp(const PlannedModule& module, const FactoryAddress& factory, bool recorded)
    : m_module(module), m_factory(factory), m_recorded(recorded), m_id(static_cast<uint8_t>(module.id)),
      m_line(PlannedLine(module))
{
}

std::optional<LineQuestion> PlannedSetUp::Question() const
{
    LineQuestion q;
    q.id = m_id;
    q.line = m_line;
    switch (m_step) {
    case Step::LookAtPlan: return q;
    case Step::WaitNew:
        // The first look at the factory setting goes out at once, and each later one waits 500 ms.
        q.waitMs = m_lookedOnce ? kLookEveryMs : 0;
        return q;
    case Step::Setting: return m_setting->Question();
    case Step::Confirm:
    case Step::Over: break;
    }
    return std::nullopt;
}

void PlannedSetUp::Answered(const Result& r, const ModuleInfo& info)
{
    const PlannedModule& p = m_module;
    switch (m_step) {
    case Step::LookAtPlan:
        // Tested before the reply itself, so a module that answers just as a stop arrives is not
        // acted on.
        if (r.kind == Result::Interrupted || StopAsked()) {
            Note(true, "interrupted while " + p.tag + " was looked for at its plan setting (" + LineText(m_id, m_line) +
                           "): nothing was written; the same run goes on from " + p.tag);
            return End(Outcome::Stopped);
        }
        if (r.kind == Result::Gone) {
            Note(true, Describe(r));
            return End(Outcome::PortFailed);
        }
        // Any other failed reply falls through to the wait for a new module below.
        if (r.ok()) {
            // Stored before the confirmation, since FoundAtPlan() reads it after Confirm() as
            // well.
            m_found = info;
            if (info.model != p.model) {
                Note(true, p.tag + ": " + LineText(m_id, m_line) + " answers as a " + ModelName(info.model) +
                               ", not the planned " + ModelName(p.model) +
                               ": another module has the plan's ID; nothing was written");
                return End(Outcome::WrongModel);
            }
            if (!m_recorded && !p.loops.empty()) {
                m_step = Step::Confirm;
                return;
            }
            return FoundAtPlan();
        }
        // A new module, at the factory setting.
        m_id = static_cast<uint8_t>(m_factory.id);
        m_line = LineSetting{m_factory.baud, m_factory.parity};
        // Set before Say(): if the note cannot be given, Say() ends the sequence, and setting the
        // step afterwards would bring it back to life.
        m_step = Step::WaitNew;
        Say(p.tag + ": connect the module for " + p.tag + " now (it answers at " + LineText(m_id, m_line) + ")");
        return;
    case Step::WaitNew: {
        m_lookedOnce = true;
        if (r.kind == Result::Interrupted || StopAsked()) {
            Note(true, "interrupted while waiting for the module for " + p.tag + " at " + LineText(m_id, m_line) +
                           ": nothing was written; the same run goes on from " + p.tag);
            return End(Outcome::Stopped);
        }
        if (r.kind == Result::Gone) {
            Note(true, Describe(r));
            return End(Outcome::PortFailed);
        }
        // The step stays the same, so the next Question() repeats this look after its wait.
        if (!r.ok()) return; // looked for again
        m_found = info;
        if (info.model != p.model) {
            Note(true, p.tag + ": the module connected is a " + ModelName(info.model) + ", not the planned " +
                           ModelName(p.model) + ": nothing was written");
            return End(Outcome::WrongModel);
        }
        // Lists only what differs from where and how the module answered. If it answers at ID 1
        // and 9600 baud and the plan says ID 7 and 9600, newId becomes 7 and the baud rate is left
        // alone.
        SettingChanges changes;
        if (m_id != p.id) changes.newId = p.id;
        if (m_line.baud != p.baud) changes.newBaud = p.baud;
        if (m_line.parity != p.parity) changes.newParity = p.parity;
        if (ModeOf(p.model, info.mode) != ModeOf(p.model, p.mode)) changes.newMode = p.mode;
        return SetToPlan(changes);
    }
    case Step::Setting: {
        // The inner sequence takes the reply and decides whether more are needed; its outcome is
        // translated into this one's only when it no longer runs.
        m_setting->Answered(r, info);
        const SettingSequence::Outcome o = m_setting->Status();
        if (o == SettingSequence::Outcome::Running) return;
        if (o == SettingSequence::Outcome::OutputFailed) return End(Outcome::OutputFailed);
        if (o != SettingSequence::Outcome::Done) return End(Outcome::SetFailed);
        // Id(), Line() and Found() describe the module at its new address from here on.
        m_found = m_setting->Module();
        m_id = m_setting->Id();
        m_line = m_setting->Line();
        // A failed Say() has already ended the sequence as OutputFailed; going on would overwrite
        // that with AtPlan.
        if (!Say(ModuleText(m_found, m_line))) return;
        return End(Outcome::AtPlan);
    }
    case Step::Confirm:
    case Step::Over: break;
    }
}

std::string PlannedSetUp::ConfirmationQuestion() const
{
    return m_module.tag + ": found at ID " + std::to_string(m_module.id) + " before it was connected: is it the module for " +
           m_module.tag + "?";
}

void PlannedSetUp::Confirm(bool yes)
{
    // An answer that comes twice, or when none is awaited, changes nothing.
    if (m_step != Step::Confirm) return;
    // A stop takes precedence over the answer, even over a yes.
    if (!yes || StopAsked()) return End(StopAsked() ? Outcome::Stopped : Outcome::NotConfirmed);
    FoundAtPlan();
}

void PlannedSetUp::FoundAtPlan()
{
    if (AsPlanned(m_found, m_module)) {
        if (Say(m_module.tag + ": found at its plan setting (" + FoundText(m_found, m_found.id, m_line) + "): not set again"))
            End(Outcome::AtPlan);
        return;
    }
    // At its plan's setting, in another mode.
    SettingChanges changes;
    changes.newMode = m_module.mode;
    SetToPlan(changes);
}

// The note comes first, so nothing is written to the module if it cannot be given. With no changes
// the sequence ends here and m_setting stays null. Otherwise the inner sequence starts from the
// address the module answers at now, and shares onNote so that its notes reach the same place.
void PlannedSetUp::SetToPlan(const SettingChanges& changes)
{
    const PlannedModule& p = m_module;
    if (!Say(p.tag + ": " + FoundText(m_found, m_found.id, m_line) + ", set to " + ModelText(p.model, p.mode) + " at " +
             LineText(static_cast<uint8_t>(p.id), PlannedLine(p))))
        return;
    if (!changes.Any()) return End(Outcome::AtPlan);
    m_setting = std::make_unique<SettingSequence>(m_id, m_line, changes);
    m_setting->onNote = onNote;
    m_step = Step::Setting;
}

// On false the sequence is already over, so callers must return without calling End() or changing
// the step.
bool PlannedSetUp::Say(const std::string& line)
{
    if (Note(false, line)) return true;
    End(Outcome::OutputFailed);
    return false;
}

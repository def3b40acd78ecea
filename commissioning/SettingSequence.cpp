/*
 * Carries out a change of settings as a state machine: Question() says what to ask on the line in
 * the present step, Answered() takes the result and picks the next step, and the two alternate
 * until Question() gives nothing. The first read fills m_todo with the writes in order, and m_next
 * marks the one in hand. Each echoed write that moves the module also moves m_id and m_line, so
 * the next question goes where the module then is. A step not confirmed and a stop both go through
 * WhereNow(), which reports the position and ends the sequence.
 */
#include "SettingSequence.h"

#include "ModuleRequest.h"
#include "ModuleSelections.h"
#include "ModuleTexts.h"

#include <cstdio>

namespace {

// After a write that came back otherwise than as sent, or not at all: the module may have
// taken it. Only an exception reply says it did not.
std::string IfTaken(const Result& r, const std::string& there)
{
    return r.kind == Result::Exception ? std::string() : " (or at " + there + ", if the write took effect)";
}

} // namespace

SettingSequence::SettingSequence(uint8_t id, LineSetting line, const SettingChanges& changes)
    : m_changes(changes), m_id(id), m_line(line)
{
}

std::optional<LineQuestion> SettingSequence::Question() const
{
    // The three reads share this question; they differ only in what Answered() does with the
    // reply.
    LineQuestion q;
    q.id = m_id;
    q.line = m_line;
    switch (m_step) {
    case Step::FirstRead:
    case Step::ReadBack:
    case Step::ModeRead: return q;
    case Step::IdCheck:
        // Asks where the module will be after the last write, not where it is now: going from 9600
        // to 19200 baud with a new ID, the check is made at the new ID at 19200 baud. newId is set
        // whenever this step is reached.
        q.id = static_cast<uint8_t>(*m_changes.newId);
        q.line = LineSetting{m_changes.newBaud.value_or(m_line.baud), m_changes.newParity.value_or(m_line.parity)};
        return q;
    case Step::Write:
        q.kind = LineQuestion::Write;
        q.reg = m_todo[m_next].reg;
        q.value = m_todo[m_next].value;
        return q;
    case Step::Over: break;
    }
    return std::nullopt;
}

void SettingSequence::Answered(const Result& r, const ModuleInfo& info)
{
    switch (m_step) {
    case Step::FirstRead:
        if (!r.ok()) return WhereNow("the first read of its parameters", r, "");
        m_info = info;
        return AfterFirstRead();
    case Step::IdCheck:
        // An interrupted or lost line says nothing about the ID, so it must not pass for the
        // silence that means free.
        if (r.kind == Result::Interrupted || r.kind == Result::Gone) return WhereNow("the check of the new ID", r, "");
        if (r.kind != Result::Timeout) { // any reply at all: something answers at that ID
            // Question() still describes the check here, because End() has not yet changed m_step.
            const LineSetting target = Question()->line;
            m_takenBy = r.ok() ? ModuleText(info, target) : Describe(r);
            return End(Outcome::IdTaken);
        }
        if (Stopping("the first write")) return;
        return NextChange();
    case Step::Write:
        if (!r.ok()) {
            const Change& c = m_todo[m_next];
            // A mode write does not move the module, so the doubt after a lost echo is about its
            // mode, not its address; m_info still holds the mode of the first read.
            if (c.kind == Change::Mode)
                return WhereNow("the new mode", r,
                                r.kind == Result::Exception ? ""
                                                            : ", mode " + std::string(ModeName(m_info.mode)) + " (or " +
                                                                  ModeName(*m_changes.newMode) + ", if the write took effect)");
            const char* step = c.kind == Change::Parity ? "the new parity" : c.kind == Change::Baud ? "the new baud rate" : "the new ID";
            return WhereNow(step, r, IfTaken(r, LineText(c.nextId, c.next)));
        }
        return Written();
    case Step::ReadBack:
        if (!r.ok())
            return WhereNow(m_todo[m_next].kind == Change::Id ? "the read-back at the new ID"
                                                              : "the read-back at the new line setting",
                            r, "");
        m_info = info;
        return ReadBack();
    case Step::ModeRead:
        if (!r.ok()) return WhereNow("the read-back of the mode", r, "");
        m_info = info;
        return Finish();
    case Step::Over: break;
    }
}

void SettingSequence::AfterFirstRead()
{
    // The model is known only from the first read, so this is the earliest point to refuse, and it
    // comes before any write.
    if (m_changes.newMode && !SpecOf(m_info.model).hasMode) {
        Note(true, "ID " + std::to_string(m_id) + " is a KVT-6150-V10, which has no conversion mode: nothing was written");
        return End(Outcome::NoMode);
    }
    // The safe order: what does not move the module first, its ID last.
    if (m_changes.newMode) {
        // Queued even when the module already has this mode, whereas parity, baud rate and ID are
        // skipped when they are unchanged.
        const std::string what = std::string("mode ") + ModeName(*m_changes.newMode);
        m_todo.push_back({Change::Mode, REG_MODE, static_cast<uint16_t>(ModeRegister(*m_changes.newMode)), m_line, m_id, what});
    }
    // Gathers the changes, so that each entry carries the line setting after its own write. From
    // 9600 without parity to 19200 with even parity, the parity entry leads to 9600 even and the
    // baud entry to 19200 even.
    LineSetting line = m_line;
    if (m_changes.newParity && *m_changes.newParity != line.parity) {
        line.parity = *m_changes.newParity;
        m_todo.push_back({Change::Parity, REG_PARITY, static_cast<uint16_t>(ModuleParityIndex(line.parity)), line, m_id,
                          std::string("parity ") + ParityName(line.parity)});
    }
    if (m_changes.newBaud && *m_changes.newBaud != line.baud) {
        line.baud = *m_changes.newBaud;
        m_todo.push_back({Change::Baud, REG_BAUD, static_cast<uint16_t>(ModuleBaudIndex(line.baud)), line, m_id,
                          std::to_string(line.baud) + " baud"});
    }
    if (m_changes.newId && *m_changes.newId != m_id) {
        const uint8_t id = static_cast<uint8_t>(*m_changes.newId);
        m_todo.push_back({Change::Id, REG_ID, id, line, id, "ID " + std::to_string(id)});
        // Another module at the new ID on the module's new line would answer together with it
        // from then on, and both would be lost.
        if (!m_changes.force) {
            m_step = Step::IdCheck;
            return;
        }
    }
    if (Stopping("the first write")) return;
    NextChange();
}

void SettingSequence::NextChange()
{
    // An empty m_todo ends here too, as Done without a write. Only the read-back of a new ID sets
    // m_readBack, so a mode change without one is followed by a read of its own.
    if (m_next >= m_todo.size()) {
        // The last line says what the module holds now: read back after the last write.
        if (!m_readBack && m_changes.newMode) {
            m_step = Step::ModeRead;
            return;
        }
        return Finish();
    }
    m_step = Step::Write;
}

void SettingSequence::Written()
{
    const Change& c = m_todo[m_next];
    // Counts as confirmed from the echo on: if the read-back then fails, the change is still
    // listed among those confirmed before.
    m_confirmed.push_back(c.what);
    if (c.kind == Change::Mode) {
        if (!Say(c.what + ": confirmed")) return;
        ++m_next;
        if (Stopping("the next step")) return;
        return NextChange();
    }
    // The module switched after its echo: followed there and read back.
    m_line = c.next;
    m_id = c.nextId;
    if (Stopping(c.kind == Change::Id ? "the read-back at the new ID" : "the read-back at the new line setting")) return;
    m_step = Step::ReadBack;
}

void SettingSequence::ReadBack()
{
    // m_next advances only now, because a failed read-back still needs the entry to name its step.
    const Change& c = m_todo[m_next++];
    // The ID is the last entry, so no write can follow and no stop check is needed.
    if (c.kind == Change::Id) {
        m_readBack = true;
        if (!Say(c.what + ": confirmed, read back")) return;
        return NextChange();
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s: confirmed, read back at %u baud, parity %s",
                  c.kind == Change::Parity ? "the new parity" : "the new baud rate", m_line.baud, ParityName(m_line.parity));
    if (!Say(text)) return;
    if (Stopping("the next step")) return;
    NextChange();
}

void SettingSequence::Finish()
{
    // The echo shows only that the write arrived; the mode in the latest read decides.
    if (m_changes.newMode && m_info.mode != *m_changes.newMode) {
        Note(true, std::string("the mode reads back as ") + (ModeName(m_info.mode) ? ModeName(m_info.mode) : "none") +
                       " after the write of " + ModeName(*m_changes.newMode) + " was confirmed");
        return End(Outcome::ModeNotTaken);
    }
    End(Outcome::Done);
}

void SettingSequence::WhereNow(const std::string& step, const Result& r, const std::string& ifTaken)
{
    // A stop asked for while a request was failing counts as a stop, whatever kind of failure came
    // back.
    const bool stopped = r.kind == Result::Interrupted || StopAsked();
    Note(true, stopped ? "interrupted during " + step : step + " was not confirmed: " + Describe(r));
    std::string done;
    for (const std::string& c : m_confirmed) done += (done.empty() ? "" : ", ") + c;
    if (!done.empty()) Note(true, "confirmed before: " + done);
    Note(true, "the module is at " + LineText(m_id, m_line) + ifTaken);
    m_failure = r;
    End(stopped ? Outcome::Stopped : Outcome::Failed);
}

// After true the sequence is over, and the caller must return at once: setting m_step again would
// revive it. The same holds when Say() gives false.
bool SettingSequence::Stopping(const std::string& next)
{
    if (!StopAsked()) return false;
    Result interrupted;
    interrupted.kind = Result::Interrupted;
    WhereNow(next, interrupted, "");
    return true;
}

bool SettingSequence::Say(const std::string& line)
{
    if (Note(false, line)) return true;
    End(Outcome::OutputFailed);
    return false;
}

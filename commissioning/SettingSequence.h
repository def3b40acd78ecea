#pragma once
// A module's new mode, parity, baud rate and ID, written in a safe order (what does not move the
// module first, its ID last), each write confirmed by its echo and the module followed to its
// new line and read back there. On a failure or a stop it says which step was not confirmed,
// what was, and where the module is now.

#include "LineSequence.h"

#include <optional>
#include <string>
#include <vector>

struct SettingChanges {
    std::optional<int> newId;
    std::optional<uint32_t> newBaud;
    std::optional<char> newParity;
    std::optional<Mode> newMode;
    bool force = false; // the new ID taken even when something answers there
    bool Any() const { return newId || newBaud || newParity || newMode; }
};

class SettingSequence : public LineSequence {
public:
    enum class Outcome {
        Running,
        Done,         // every change confirmed and read back: Module(), Line()
        Failed,       // a step not confirmed: Failure() says why
        Stopped,      // a stop came between steps or during a wait
        NoMode,       // a mode asked of a model without one; nothing written
        IdTaken,      // something answers at the new ID already; nothing written (TakenBy())
        ModeNotTaken, // the mode's write was echoed but reads back otherwise
        OutputFailed, // a note could not be given
    };

    SettingSequence(uint8_t id, LineSetting line, const SettingChanges& changes);

    std::optional<LineQuestion> Question() const override;
    void Answered(const Result& r, const ModuleInfo& info) override;

    Outcome Status() const { return m_outcome; }
    const SettingChanges& Changes() const { return m_changes; }
    const Result& Failure() const { return m_failure; }
    // What answers at the new ID: the module's text, or the reply's fault.
    const std::string& TakenBy() const { return m_takenBy; }
    // The module as last read back, and where it is.
    const ModuleInfo& Module() const { return m_info; }
    uint8_t Id() const { return m_id; }
    const LineSetting& Line() const { return m_line; }

private:
    enum class Step { FirstRead, IdCheck, Write, ReadBack, ModeRead, Over };
    struct Change {
        enum Kind { Mode, Parity, Baud, Id } kind;
        uint16_t reg, value;
        LineSetting next;
        uint8_t nextId;
        std::string what; // "mode 4-20mA", "parity odd", "9600 baud", "ID 12"
    };

    void AfterFirstRead();
    void NextChange();
    void Written();
    void ReadBack();
    void Finish();
    // Ends the sequence saying which step failed, what was confirmed, and where the module is.
    void WhereNow(const std::string& step, const Result& r, const std::string& ifTaken);
    // True (after WhereNow) when a stop was asked for.
    bool Stopping(const std::string& next);
    void End(Outcome outcome) { m_outcome = outcome; m_step = Step::Over; }
    bool Say(const std::string& line);

    SettingChanges m_changes;
    uint8_t m_id;
    LineSetting m_line;
    ModuleInfo m_info;
    std::vector<Change> m_todo;
    size_t m_next = 0;
    bool m_readBack = false;
    std::vector<std::string> m_confirmed;
    Step m_step = Step::FirstRead;
    Outcome m_outcome = Outcome::Running;
    Result m_failure;
    std::string m_takenBy;
};

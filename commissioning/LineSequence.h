#pragma once
// A sequence of exchanges with modules written once for every master of the line: it says
// which question comes next and takes its answer, and whoever holds the line asks it (velmor
// on its link, at once; the dialog on its channel, when the reply or the time-out comes). It
// never waits and never touches a port itself.

#include "LineExchange.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct LineQuestion {
    enum Kind {
        ReadParameters, // the parameter registers, as a module's model needs (an I20's four, a V10's three)
        Write,          // one register, taken only when the module echoes it exactly
    } kind = ReadParameters;
    uint8_t id = 1;
    LineSetting line; // the line switched to this setting first
    uint16_t reg = 0;
    uint16_t value = 0;
    int waitMs = 0; // wait this long before asking (a module looked for again)
};

// What a sequence says as it goes: progress for the technician, or why it stopped.
struct SequenceNote {
    bool error = false;
    std::string text;
};

class LineSequence {
public:
    virtual ~LineSequence() = default;
    // The question to ask now; none once the sequence has ended, or while it waits for
    // something else than the line (a technician's answer).
    virtual std::optional<LineQuestion> Question() const = 0;
    // The answer to Question(): its result and, for a read, the module's parameters.
    virtual void Answered(const Result& r, const ModuleInfo& info) = 0;
    // A stop was asked for: the sequence ends at its next step and says where the module is.
    virtual void Stop() { m_stopAsked = true; }
    // No question now, but the sequence has not ended: it waits for a technician's answer.
    virtual bool AwaitsAnswer() const { return false; }
    bool StopAsked() const { return m_stopAsked; }

    // Every note, as it comes; false when it could not be given (the output is gone): the
    // sequence then ends.
    std::function<bool(const SequenceNote&)> onNote;

protected:
    bool Note(bool error, const std::string& text) { return !onNote || onNote({error, text}); }

private:
    bool m_stopAsked = false;
};

/*
 * Runs a line sequence to its end on one link: each question is waited for, asked on its own line
 * setting and answered before the next is fetched.
 */
#include "SequenceOnLink.h"

#include "CommandSupport.h"
#include "Journal.h"
#include "ModuleQuery.h"
#include "StopSignals.h"

bool RunOnLink(const LineOptions& o, ModuleLink& link, LineSequence& sequence)
{
    for (std::optional<LineQuestion> q; (q = sequence.Question());) {
        if (StopSignals::Caught()) sequence.Stop();
        Result r;
        ModuleInfo info;
        // A wait cut short is answered as Interrupted, with the line neither switched nor asked.
        if (q->waitMs > 0 && !WaitUntil(Clock::now() + std::chrono::milliseconds(q->waitMs))) {
            r.kind = Result::Interrupted;
        } else {
            if (!(q->line == link.Line()) && !SwitchLine(o, link, q->line)) return false;
            if (q->kind == LineQuestion::ReadParameters) r = QueryParameters(link, q->id, info);
            else r = link.Write(q->id, q->reg, q->value);
        }
        // A signal may have come during the exchange: the sequence learns of it before taking the
        // answer.
        if (StopSignals::Caught()) sequence.Stop();
        sequence.Answered(r, info);
    }
    return true;
}

std::function<bool(const SequenceNote&)> NotesToTerminal(bool quiet)
{
    return [quiet](const SequenceNote& note) {
        // Errors are told even when quiet, and always count as given.
        if (note.error) {
            Tell(Priority::Error, "velmor: %s\n", note.text.c_str());
            return true;
        }
        return quiet || Print(note.text);
    };
}

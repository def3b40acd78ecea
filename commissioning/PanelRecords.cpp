#include "PanelRecords.h"

#include "LoopRecordFile.h"

RecordedLoops RecordedLoopsOf(const PlannedModule& p, LoopCheckSettings settings, const std::string* recordText)
{
    RecordedLoops r;
    for (const auto& [input, loop] : p.loops) r.results[input] = Verdict::NotChecked;
    r.complete = p.loops.empty();
    SavedLoopRecord saved;
    std::string error;
    if (!recordText || !ParseLoopRecord(*recordText, saved, error)) return r;
    settings.tolerancePct = saved.tolerancePct;
    settings.adjustPct = saved.adjustPct;
    LoopCheck found(settings), left(settings);
    if (saved.steps != found.Steps().size() || !found.Resume(saved.asFound.points) ||
        (saved.hasAsLeft && !left.Resume(saved.asLeft.points)))
        return r;
    r.complete = found.Complete();
    for (auto& [input, result] : r.results) {
        result = LoopInputVerdict(saved.hasAsLeft ? left : found, input);
        if (saved.hasAsLeft) r.asFound[input] = LoopInputVerdict(found, input);
    }
    return r;
}

std::string PanelRecordName(const PlannedModule& p, const char* extension)
{
    return p.tag + extension;
}

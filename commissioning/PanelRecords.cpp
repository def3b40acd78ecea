#include "PanelRecords.h"

#include "LoopRecordFile.h"

#include <memory>

RecordedLoops RecordedLoopsOf(const PlannedModule& p, LoopCheckSettings settings, const std::string* recordText)
{
    RecordedLoops r;
    for (const auto& [input, loop] : p.loops) r.results[input] = Verdict::NotChecked;
    r.complete = p.loops.empty();
    SavedLoopRecord saved;
    std::string error;
    if (!recordText || !ParseLoopRecord(*recordText, saved, error)) return r;
    // The check as the record lays it out (its own points, whoever made it: velmor or the
    // window); a check cut short says too little of its steps for that, and is laid out from the
    // settings given.
    std::unique_ptr<LoopCheck> found, left;
    if (!RebuildLoopChecks(saved, found, left, error)) {
        settings.tolerancePct = saved.tolerancePct;
        settings.adjustPct = saved.adjustPct;
        found = std::make_unique<LoopCheck>(settings);
        left = std::make_unique<LoopCheck>(settings);
        if (saved.steps != found->Steps().size() || !found->Resume(saved.asFound.points) ||
            (saved.hasAsLeft && !left->Resume(saved.asLeft.points)))
            return r;
        if (!saved.hasAsLeft) left.reset();
    }
    r.complete = found->Complete();
    r.check.present = true;
    r.check.seal = saved.seal;
    r.check.header = saved.header;
    r.check.tolerancePct = saved.tolerancePct;
    r.check.adjustPct = saved.adjustPct;
    r.check.lastMs = saved.hasAsLeft ? saved.header.leftEndMs : saved.header.endMs;
    for (auto& [input, result] : r.results) {
        result = LoopInputVerdict(left ? *left : *found, input);
        if (left) r.asFound[input] = LoopInputVerdict(*found, input);
    }
    return r;
}

std::string PanelRecordName(const PlannedModule& p, const char* extension)
{
    return p.tag + extension;
}

#pragma once
// The line compared with the panel's plan, for velmor and the dialog alike; nothing is written.
// Each planned module is looked for at its plan's ID and setting ("as planned", "other
// settings" when another model or mode answers there, or its ID answers at another setting the
// plan or a new module uses; else "missing"); then every ID asked at each of those settings,
// and what answers that the plan does not have is "extra".

#include "LineSequence.h"
#include "PanelPlan.h"
#include "PanelReport.h"

#include <set>
#include <tuple>
#include <vector>

class PanelLineCheck : public LineSequence {
public:
    enum class Outcome { Running, Done, Stopped, PortFailed, OutputFailed };

    // `first`: the setting asked first (velmor's --baud/--parity, the dialog's port); `ids`: the
    // IDs asked for extra modules.
    PanelLineCheck(const std::vector<PlannedModule>& plan, const FactoryAddress& factory, LineSetting first,
                   const std::vector<int>& ids);

    std::optional<LineQuestion> Question() const override;
    void Answered(const Result& r, const ModuleInfo& info) override;

    Outcome Status() const { return m_outcome; }
    // A planned module's entry once looked at, in plan order, then the extra modules.
    const std::vector<PanelEntry>& Entries() const { return m_entries; }
    // Questions asked so far, and at most in all (each is a read at most a time-out long).
    size_t Done() const { return m_done; }
    size_t Total() const;
    // The time the questions left take at most, in milliseconds.
    double LeftMs() const;

private:
    void NextPlanned();
    void NextExtra();
    // The planned module's entry said, and the next module.
    void FinishModule();
    void End(Outcome outcome) { m_outcome = outcome; m_question.reset(); }

    std::vector<PlannedModule> m_plan;
    std::vector<LineSetting> m_lines;
    std::vector<int> m_ids;
    std::set<std::tuple<int, uint32_t, char>> m_planned; // where a planned module answers
    std::vector<PanelEntry> m_entries;
    size_t m_module = 0; // planned module looked at
    size_t m_lineAt = 0; // the setting tried (its plan's first, then the others), or asked for extras
    size_t m_idAt = 0;
    bool m_extras = false;
    bool m_lookedAtPlan = false; // the planned module was asked at its plan's setting
    size_t m_done = 0;
    std::optional<LineQuestion> m_question;
    Outcome m_outcome = Outcome::Running;
};

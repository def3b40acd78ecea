/*
 * Works as a state machine that holds one question at a time: the caller asks what Question()
 * holds and hands the result to Answered(), which records it and chooses the next. The planned
 * modules come first, each at its own setting and then at the others, and after them the sweep for
 * extra modules. Both passes share the list of settings and the set of planned addresses. Once the
 * check has ended there is no question, and Status() says why.
 */
#include "PanelLineCheck.h"

#include "ModuleTexts.h"
#include "ScanPlan.h"

namespace {

LineSetting PlannedLine(const PlannedModule& p)
{
    return LineSetting{p.baud, p.parity};
}

} // namespace

PanelLineCheck::PanelLineCheck(const std::vector<PlannedModule>& plan, const FactoryAddress& factory, LineSetting first,
                               const std::vector<int>& ids)
    : m_plan(plan), m_lines{first}, m_ids(ids)
{
    // Keeps m_lines free of duplicates, with `first` at its head: a setting listed twice would be
    // asked twice and counted twice in Total().
    const auto use = [&](const LineSetting& line) {
        bool known = false;
        for (const LineSetting& l : m_lines) known = known || l == line;
        if (!known) m_lines.push_back(line);
    };
    for (const PlannedModule& p : m_plan) {
        m_planned.insert({p.id, p.baud, p.parity});
        use(PlannedLine(p));
        const FactoryAddress a = FactoryAddressOf(p, factory);
        use(LineSetting{a.baud, a.parity});
    }
    // The first question must stand before the caller asks for it. An empty plan goes straight to
    // the extras, and with no IDs either the check is Done already here.
    NextPlanned();
}

std::optional<LineQuestion> PanelLineCheck::Question() const
{
    return m_question;
}

size_t PanelLineCheck::Total() const
{
    // An upper bound: 2 modules, 3 settings and 247 IDs give 2 * 3 + 3 * 247 = 747. Modules found
    // early and planned addresses left out of the sweep make the real number smaller.
    return m_plan.size() * m_lines.size() + m_lines.size() * m_ids.size();
}

double PanelLineCheck::LeftMs() const
{
    double ms = 0;
    const size_t left = Total() > m_done ? Total() - m_done : 0;
    for (const LineSetting& l : m_lines) ms += ExchangeTimeoutMs(l.baud, l.parity);
    // An estimate: the mean time-out over all settings, times the questions left.
    return m_lines.empty() ? 0 : ms / static_cast<double>(m_lines.size()) * static_cast<double>(left);
}

void PanelLineCheck::NextPlanned()
{
    if (m_module >= m_plan.size()) {
        m_extras = true;
        m_lineAt = 0;
        m_idAt = 0;
        return NextExtra();
    }
    const PlannedModule& p = m_plan[m_module];
    LineQuestion q;
    q.id = static_cast<uint8_t>(p.id);
    q.line = PlannedLine(p);
    if (m_lookedAtPlan) {
        // The plan's ID at another setting of the line: set otherwise, not missing.
        while (m_lineAt < m_lines.size() && m_lines[m_lineAt] == PlannedLine(p)) ++m_lineAt;
        // No setting is left to try, so the entry keeps the state it has, "missing".
        if (m_lineAt >= m_lines.size()) return FinishModule();
        q.line = m_lines[m_lineAt];
    }
    m_question = q;
}

void PanelLineCheck::FinishModule()
{
    // Answered() has pushed this module's entry before it calls here, so back() is the entry of
    // m_plan[m_module].
    const PanelEntry& entry = m_entries.back();
    m_question.reset();
    if (!Note(false, m_plan[m_module].tag + ": " + entry.state + (entry.readBack.empty() ? "" : " (" + entry.readBack + ")")))
        return End(Outcome::OutputFailed);
    ++m_module;
    // Counts the settings that were not needed as done. With 3 settings, a first module that
    // answers at once moves m_done from 1 to 3.
    m_done = m_module * m_lines.size();
    m_lookedAtPlan = false;
    m_lineAt = 0;
    NextPlanned();
}

void PanelLineCheck::NextExtra()
{
    while (m_lineAt < m_lines.size()) {
        const LineSetting& l = m_lines[m_lineAt];
        while (m_idAt < m_ids.size() && m_planned.count({m_ids[m_idAt], l.baud, l.parity})) ++m_idAt;
        if (m_idAt < m_ids.size()) {
            LineQuestion q;
            q.id = static_cast<uint8_t>(m_ids[m_idAt]);
            q.line = l;
            m_question = q;
            return;
        }
        ++m_lineAt;
        m_idAt = 0;
    }
    End(Outcome::Done);
}

void PanelLineCheck::Answered(const Result& r, const ModuleInfo& info)
{
    ++m_done;
    if (r.kind == Result::Interrupted || StopAsked()) return End(Outcome::Stopped);
    // A copy, since the calls below replace or reset m_question. There must be a question here:
    // Answered() may be called only while Question() holds one.
    const LineQuestion q = *m_question;
    if (m_extras) {
        if (r.kind == Result::Gone) return End(Outcome::PortFailed);
        // Silence alone means that nobody is there. A faulty reply also shows that something
        // answered, so it is listed with its description.
        if (r.kind != Result::Timeout) {
            PanelEntry extra;
            extra.state = "extra";
            extra.readBack = r.ok() ? FoundText(info, q.id, q.line) : LineText(q.id, q.line) + ": " + Describe(r);
            if (!Note(false, "extra: " + extra.readBack)) return End(Outcome::OutputFailed);
            m_entries.push_back(std::move(extra));
        }
        ++m_idAt;
        return NextExtra();
    }
    const PlannedModule& p = m_plan[m_module];
    if (!m_lookedAtPlan) { // at the plan's own setting
        if (r.kind == Result::Gone) return End(Outcome::PortFailed);
        m_lookedAtPlan = true;
        PanelEntry entry;
        entry.plan = p;
        if (r.ok()) {
            entry.readBack = FoundText(info, q.id, q.line);
            entry.state = info.model == p.model && ModeOf(p.model, info.mode) == ModeOf(p.model, p.mode) ? "as planned"
                                                                                                        : "other settings";
        } else {
            entry.readBack = Describe(r);
            // Provisional: the other settings are tried next, and an answer there changes this
            // entry.
            entry.state = "missing";
        }
        m_entries.push_back(std::move(entry));
        return r.ok() ? FinishModule() : NextPlanned();
    }
    if (r.ok()) {
        PanelEntry& entry = m_entries.back();
        entry.state = "other settings";
        entry.readBack = FoundText(info, q.id, q.line);
        // The sweep for extras skips this address too, or the module just found would be listed a
        // second time as extra.
        m_planned.insert({p.id, q.line.baud, q.line.parity});
        return FinishModule();
    }
    ++m_lineAt;
    NextPlanned();
}

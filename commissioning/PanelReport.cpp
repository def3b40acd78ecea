/*
 * Turns the entries of a panel into one verdict and one HTML page. TakeRecordedLoops first copies
 * what a module's record holds into its entry; PanelVerdict then reduces the entries to a single
 * result, and PanelReportHtml calls it before it appends the page, head to signature lines, to one
 * string. The helpers between them condense the records' header fields into short plain text. That
 * text is escaped only where it joins the page, by HtmlText directly or through Phrases, so a
 * helper that escaped its own result would have it escaped twice.
 */
#include "PanelReport.h"

#include "InputUnits.h"
#include "LocalTime.h"
#include "LoopReport.h"
#include "NumberText.h"
#include "ReportPage.h"
#include "SampleRow.h"

#include <algorithm>
#include <set>
#include <vector>

// The walk stops at the first entry that leaves the panel unproven, while the two flags only count
// once every entry has been seen. With a "missing" module first and a "not checked" one after it,
// failed is already true, yet the result is Incomplete. A panel without entries starts as failed,
// so an empty plan cannot pass.
Verdict PanelVerdict(const std::vector<PanelEntry>& entries)
{
    // As for one loop check: a loop not proven (incomplete, not checked) leaves the panel
    // incomplete, ahead of a failure elsewhere, which the table still shows.
    // A loop not decidable (a guard band) is neither: the panel is not decidable unless
    // something failed.
    bool failed = entries.empty(), undecided = false;
    for (const PanelEntry& e : entries) {
        if (e.state == "not checked") return Verdict::Incomplete; // not reached yet
        // An "extra" module counts as a failure here just as "missing" and "other settings" do.
        // The walk goes on all the same, since a later entry may still make the panel incomplete.
        failed = failed || e.state != "as planned";
        // Tested before the loop results, so that passes worked out from an altered record are not
        // counted.
        if (e.check.present && e.check.seal == RecordSeal::Altered) return Verdict::Incomplete; // proves nothing
        // Reads the entry's results, not the loops of its plan: an entry that never went through
        // TakeRecordedLoops has an empty map here and adds nothing, however many loops are
        // planned.
        for (const auto& [input, result] : e.loopResults) {
            if (Unproven(result)) return Verdict::Incomplete;
            undecided = undecided || result == Verdict::NotDecidable;
            failed = failed || result == Verdict::Fail;
        }
    }
    // A failure outranks an undecided loop: one Fail and one NotDecidable among the loops give
    // Fail, and NotDecidable alone keeps the panel from passing.
    return failed ? Verdict::Fail : undecided ? Verdict::NotDecidable : Verdict::Pass;
}

// The three fields are replaced together, so as-found verdicts of an earlier record do not stay
// beside newer results. The entry's plan, state, read back and record name are left for the caller
// to fill.
void TakeRecordedLoops(PanelEntry& entry, const RecordedLoops& loops)
{
    entry.loopResults = loops.results;
    entry.foundResults = loops.asFound;
    entry.check = loops.check;
}

namespace {

// The distinct values the records give, in the order of the modules: "A. Tech; B. Other".
template <typename Field>
std::string AcrossRecords(const std::vector<PanelEntry>& entries, Field field)
{
    // A vector with a linear search keeps the order of first appearance, which a set would sort
    // away. Records giving "A. Tech", "B. Other", "A. Tech" yield "A. Tech; B. Other". Entries
    // without a record and empty values are passed over, and if nothing is left the empty result
    // makes the caller drop the row.
    std::vector<std::string> values;
    for (const PanelEntry& e : entries) {
        if (!e.check.present) continue;
        const std::string value = field(e.check);
        if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    }
    std::string text;
    for (const std::string& v : values) text += (text.empty() ? "" : "; ") + v;
    return text;
}

std::string BandsText(const RecordedCheck& c)
{
    // An adjust band of zero, the default, means none was set and is not mentioned.
    return FixedText(c.tolerancePct, 3) + " % of span" +
           (c.adjustPct > 0 ? "; adjust band " + FixedText(c.adjustPct, 3) + " %" : std::string());
}

// Who checked a module's loops with what, and when, as its record holds it.
std::string CheckedText(const RecordedCheck& c)
{
    // Only the technician is remarked on when missing; witness, approver and equipment are left
    // out silently. The end time comes from lastMs rather than the header's endMs, so it takes in
    // the as-left run when there is one.
    const LoopRecordHeader& h = c.header;
    std::string text = h.technician.empty() ? std::string("technician not named") : h.technician;
    if (!h.witness.empty()) text += "; witness " + h.witness;
    if (!h.approver.empty()) text += "; approver " + h.approver;
    const std::string equipment = EquipmentText(h.equipment, h.equipmentDetail);
    if (!equipment.empty()) text += "; " + equipment;
    text += "; " + LocalTimeText(h.startMs) + " to " + LocalTimeText(c.lastMs);
    return text;
}

// Text that may break between its words but never inside one: "KVT-6150-I20" and "FT-101" are
// not broken at their hyphens.
std::string Phrases(const std::string& text)
{
    // Splits the raw text at spaces and escapes each word by itself, so the spans added here are
    // not escaped. "KVT-6150-I20, mode 4-20mA" becomes three words, the first and last wrapped in
    // a span of class nb. At the last word space equals the length, and from then lies past the
    // end, which stops the loop.
    std::string html;
    size_t from = 0;
    while (from < text.size()) {
        size_t space = text.find(' ', from);
        if (space == std::string::npos) space = text.size();
        const std::string word = text.substr(from, space - from);
        if (!html.empty()) html += ' ';
        html += word.find('-') == std::string::npos ? HtmlText(word) : "<span class=\"nb\">" + HtmlText(word) + "</span>";
        from = space + 1;
    }
    return html;
}

} // namespace

std::string PanelReportHtml(const PanelReportInfo& info, const std::vector<PanelEntry>& entries)
{
    const Verdict verdict = PanelVerdict(entries);
    const std::string name = info.panel.empty() ? info.title : info.title + ": " + info.panel;
    // The report is of its records: it is dated by the last one's end.
    int64_t lastMs = 0;
    // The latest end among the records, whatever their order. Starting from 0 lets "no record" be
    // told apart below.
    for (const PanelEntry& e : entries)
        if (e.check.present && e.check.lastMs > lastMs) lastMs = e.check.lastMs;
    const std::string date = lastMs > 0 ? LocalTimeText(lastMs) : std::string("no record yet");
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    html += HtmlText(name);
    html += "</title>\n";
    // The style element is still open after this call; the rules appended next must come before
    // its closing tag.
    html += ReportPageStyle(name + ", " + date);
    html += "dl { display: grid; grid-template-columns: 32mm auto; gap: 1mm 4mm; margin: 0 0 4mm; }\n"
            "dt { font-weight: bold; } dd { margin: 0; }\n.made { font-size: 8pt; }\n</style>\n</head>\n<body>\n<h1>";
    html += HtmlText(name);
    html += "</h1>\n";
    html += VerdictParagraph(verdict);
    html += "<dl>\n";
    // Appends to html in place and skips empty values, so a site that was not given leaves no bare
    // label. The value is escaped but the label is not: pass fixed text as the label.
    const auto row = [&](const char* label, const std::string& value) {
        if (!value.empty()) html += std::string("<dt>") + label + "</dt><dd>" + HtmlText(value) + "</dd>\n";
    };
    row("Panel", info.panel);
    row("Site", info.site);
    row("Project", info.project);
    // Written out by hand because row() would escape the span around the time the page was made.
    html += "<dt>Date</dt><dd>" + HtmlText(date) + " <span class=\"made\">(made on " + HtmlText(LocalTimeText(info.timeMs)) +
            ")</span></dd>\n";
    // Kept in variables because the signature lines at the foot use the same three texts as these
    // rows.
    const std::string technicians = AcrossRecords(entries, [](const RecordedCheck& c) { return c.header.technician; });
    const std::string witnesses = AcrossRecords(entries, [](const RecordedCheck& c) { return c.header.witness; });
    const std::string approvers = AcrossRecords(entries, [](const RecordedCheck& c) { return c.header.approver; });
    row("Technician", technicians);
    row("Witness", witnesses);
    row("Approver", approvers);
    row("Calibrator", AcrossRecords(entries, [](const RecordedCheck& c) {
            return EquipmentText(c.header.equipment, c.header.equipmentDetail);
        }));
    row("Tolerance", AcrossRecords(entries, BandsText));
    html += "</dl>\n<table>\n<thead><tr><th>Module</th><th>Planned</th><th>Set as planned</th><th>Read back</th>"
            "<th>Loops</th><th>Record</th></tr></thead>\n";
    for (const PanelEntry& e : entries) {
        const PlannedModule& p = e.plan;
        // An extra module has no plan, so its planned cell stays empty and its tag is replaced;
        // what is known of it stands in the read back.
        const bool extra = e.state == "extra";
        html += "<tr><td>" + Phrases(extra ? std::string("(not in the plan)") : p.tag) + "</td><td>";
        if (!extra) {
            // The mode worded as the read back beside it words it.
            html += Phrases(std::string(ModelName(p.model)) +
                            (p.mode != Mode::None ? std::string(", mode ") + ModeText(p.mode, ModeSpelling::Velmor) : std::string()) +
                            ", ID " +
                            std::to_string(p.id) + ", " + std::to_string(p.baud) + " baud, parity " +
                            (p.parity == 'O' ? "odd" : p.parity == 'E' ? "even" : "none"));
        }
        const char* cls = e.state == "as planned" ? "pass" : "fail";
        html += "</td><td class=\"" + std::string(cls) + "\">" +
                (e.state == "as planned" ? std::string("yes") : HtmlText(e.state)) + "</td><td>" + Phrases(e.readBack) +
                "</td><td>";
        bool first = true;
        for (const auto& [input, result] : e.loopResults) {
            // Looked up with find, as any of the three may be absent: no planned loop leaves the
            // name empty, no range leaves out the brackets, and no as-found verdict leaves the
            // result standing alone. An input found Fail and left Pass shows both, in that order.
            const auto loop = p.loops.find(input);
            const auto range = p.ranges.find(input);
            const auto found = e.foundResults.find(input);
            html += first ? "" : "<br>";
            first = false;
            html += "<span class=\"nb\">AI" + std::to_string(input) + " " +
                    HtmlText(loop == p.loops.end() ? "" : loop->second) + "</span>";
            if (range != p.ranges.end())
                html += " <span class=\"nb\">(" +
                        HtmlText(FormatEngineering(range->second.low) + ".." + FormatEngineering(range->second.high) +
                                 (range->second.unit.empty() ? "" : " " + range->second.unit)) +
                        ")</span>";
            html += ": ";
            if (found != e.foundResults.end())
                html += "as found <span class=\"" + std::string(VerdictClass(found->second)) + "\">" +
                        VerdictName(found->second) + "</span>, as left ";
            html += "<span class=\"" + std::string(VerdictClass(result)) + "\">" + VerdictName(result) + "</span>";
        }
        html += "</td><td>" + Phrases(e.record);
        // The seal defaults to NotSealed, so present is tested too; otherwise an entry with no
        // record at all would be marked as unsealed. Any other seal state adds no remark.
        if (e.check.present && e.check.seal == RecordSeal::Altered)
            html += " <span class=\"fail\">(" + std::string(RecordSealText(e.check.seal)) + ")</span>";
        else if (e.check.present && e.check.seal == RecordSeal::NotSealed)
            html += " (" + std::string(RecordSealText(e.check.seal)) + ")";
        if (e.check.present) html += "<br>" + HtmlText(CheckedText(e.check));
        html += "</td></tr>\n";
    }
    html += "</table>\n";
    html += SignatureLines(technicians, witnesses, approvers);
    html += "</body>\n</html>\n";
    return html;
}

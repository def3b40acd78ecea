/*
 * Judges a panel from its entries and renders them as one HTML string. PanelReportHtml takes its
 * headline from PanelVerdict, then appends the style sheet, the heading, a table row for each
 * entry and the signature block in page order. Titles, tags, names and results go through HtmlText
 * before they enter the markup.
 */
#include "PanelReport.h"

#include "LoopReport.h"
#include "SampleRow.h"

std::string PanelVerdict(const std::vector<PanelEntry>& entries)
{
    // As for one loop check: a loop not proven (incomplete, not checked) leaves the panel
    // incomplete, ahead of a failure elsewhere, which the table still shows.
    bool failed = entries.empty();
    // Failures are only noted until all entries are seen, because an open loop further on must
    // still win. A module with "other settings" and another with a loop "not checked" give
    // "incomplete", whichever comes first.
    for (const PanelEntry& e : entries) {
        // Extra and missing modules count here too, so a module outside the plan fails a panel
        // whose planned modules are all in order.
        failed = failed || e.state != "as planned";
        for (const auto& [input, result] : e.loopResults) {
            if (result == "incomplete" || result == "not checked") return "incomplete";
            failed = failed || result != "pass";
        }
    }
    // An empty list started out as failed, so a panel without entries cannot pass.
    return failed ? "fail" : "pass";
}

std::string PanelReportHtml(const std::string& title, const std::vector<PanelEntry>& entries,
                            const std::string& technician, int64_t timeMs)
{
    const std::string verdict = PanelVerdict(entries);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    html += HtmlText(title);
    html += "</title>\n<style>\n@page { size: A4; margin: 15mm; }\n"
            "body { font: 10pt/1.35 \"DejaVu Sans\", Verdana, sans-serif; color: #111; margin: 0 auto; max-width: 180mm; }\n"
            "h1 { font-size: 15pt; margin: 0 0 4mm; }\n"
            ".verdict { font-size: 14pt; font-weight: bold; padding: 2mm 4mm; display: inline-block; border: 2px solid; }\n"
            ".pass { color: #116611; } .fail { color: #aa1111; } .open { color: #885500; }\n"
            "table { border-collapse: collapse; width: 100%; margin-top: 4mm; }\n"
            "th, td { border: 1px solid #999; padding: 1mm 2mm; text-align: left; vertical-align: top; }\n"
            ".signatures { display: grid; grid-template-columns: 1fr 1fr; gap: 10mm; margin-top: 12mm; }\n"
            ".signatures div { border-top: 1px solid #111; padding-top: 1mm; }\n</style>\n</head>\n<body>\n<h1>";
    html += HtmlText(title);
    html += "</h1>\n<p class=\"verdict ";
    // The verdict doubles as the CSS class, except that the style sheet names the incomplete case
    // "open".
    html += verdict == "incomplete" ? "open" : verdict;
    html += "\">";
    html += verdict == "pass" ? "PASS" : verdict == "fail" ? "FAIL" : "INCOMPLETE";
    html += "</p>\n<p>";
    html += HtmlText(IsoUtcMs(timeMs));
    if (!technician.empty()) html += ", " + HtmlText(technician);
    html += "</p>\n<table>\n<tr><th>Module</th><th>Planned</th><th>Set as planned</th><th>Read back</th>"
            "<th>Loops</th></tr>\n";
    for (const PanelEntry& e : entries) {
        const PlannedModule& p = e.plan;
        // An extra module has no plan to show, so its tag is replaced by a note and its Planned
        // cell stays empty.
        const bool extra = e.state == "extra";
        html += "<tr><td>" + HtmlText(extra ? std::string("(not in the plan)") : p.tag) + "</td><td>";
        if (!extra) {
            // A negative mode is left out of the text, which then runs straight from the model to
            // the ID.
            html += HtmlText(std::string(SampleModelText(p.model)) +
                             (p.mode >= 0 ? std::string(", ") + SampleModeText(p.model, p.mode) : std::string()) +
                             ", ID " + std::to_string(p.id) + ", " + std::to_string(p.baud) + " baud, parity " +
                             (p.parity == 'O' ? "odd" : p.parity == 'E' ? "even" : "none"));
        }
        const char* cls = e.state == "as planned" ? "pass" : "fail";
        html += "</td><td class=\"" + std::string(cls) + "\">" +
                (e.state == "as planned" ? std::string("yes") : HtmlText(e.state)) + "</td><td>" +
                HtmlText(e.readBack) + "</td><td>";
        bool first = true;
        for (const auto& [input, result] : e.loopResults) {
            // A result for an input without a planned loop is still listed, with its tag left
            // blank.
            const auto loop = p.loops.find(input);
            html += first ? "" : "<br>";
            first = false;
            html += "AI" + std::to_string(input) + " " + HtmlText(loop == p.loops.end() ? "" : loop->second) +
                    ": <span class=\"" + (result == "pass" ? "pass" : result == "fail" ? "fail" : "open") + "\">" +
                    HtmlText(result) + "</span>";
        }
        html += "</td></tr>\n";
    }
    html += "</table>\n<div class=\"signatures\"><div>Technician: " + HtmlText(technician) +
            "<br>Signature and date</div><div>Witness<br>Signature and date</div></div>\n</body>\n</html>\n";
    return html;
}

/*
 * Turns a loop check, and the run made after adjustment if there is one, into an HTML page held in
 * one string. The short LoopReportHtml works out a digest and hands over to the long one, which
 * appends the page from top to bottom: style, verdict, facts, inputs, point tables, remarks, plot
 * and signatures. Verdicts and errors are read from the runs and not judged again here; a null
 * as-left run means that a single run is reported. Text that people typed goes through HtmlText
 * before it enters the page body, while ErrorPlot draws the same points as inline SVG.
 */
#include "LoopReport.h"

#include "LocalTime.h"
#include "NumberText.h"
#include "ReportPage.h"
#include "SampleRow.h"

#include <algorithm>
#include <cmath>

namespace {

// The plot's frame, in SVG units; errors are drawn within +-limit % of span. The legend takes
// the top row.
constexpr double kPlotWidth = 640, kPlotHeight = 270, kLeft = 56, kRight = 16, kTop = 46, kBottom = 36;
// A point's colour is its verdict's; its shape is its input's.
const char* MarkColour(PointResult r)
{
    // Fail has no test of its own: whatever is not one of the three results named takes the red.
    return r == PointResult::Pass         ? "#1a8a1a"
           : r == PointResult::Adjust      ? "#d97a00"
           : r == PointResult::Undecidable ? "#7b3fb0"
                                           : "#cc1111";
}

// The style class of a point's verdict (a word of its own: "not decidable" has a space).
const char* ResultClass(PointResult r)
{
    // The other results use their printed name as the class, so a result whose name holds a space
    // needs a case here, or the browser would read it as two classes.
    return r == PointResult::Undecidable ? "undecidable" : PointResultName(r);
}

std::string Fixed(double value, int decimals)
{
    return FixedText(value, decimals);
}

// A test point as asked: 12.5 stays 12.5 (never rounded to a point that was not asked).
std::string PointText(double pct)
{
    return ShortNumberText(pct);
}

// The mark of an input at (x, y): AI0 a circle, AI1 a square, AI2 a triangle, AI3 a diamond.
std::string Mark(int input, double x, double y, const std::string& fill, const std::string& stroke,
                 const std::string& cls, const std::string& title)
{
    // The attributes common to all four shapes. These strings and the title go into the SVG
    // unescaped, which holds as long as callers pass colours, class names, numbers and fixed
    // words; free text would need HtmlText first.
    const std::string paint = "class=\"" + cls + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\" stroke-width=\"1.5\"";
    // Without a title the element closes itself. With one it stays open to hold the title, which
    // browsers show as a tooltip, and needs its closing tag added at the end.
    const std::string inner = title.empty() ? "/>" : "><title>" + title + "</title>";
    std::string shape;
    // The two lowest bits choose the shape, so the shapes repeat from the fifth input on: input 4
    // gives 4 & 3 = 0, a circle again.
    switch (input & 3) {
    case 0: shape = "<circle " + paint + " cx=\"" + Fixed(x, 1) + "\" cy=\"" + Fixed(y, 1) + "\" r=\"5\""; break;
    case 1: shape = "<rect " + paint + " x=\"" + Fixed(x - 4.5, 1) + "\" y=\"" + Fixed(y - 4.5, 1) + "\" width=\"9\" height=\"9\""; break;
    case 2:
        // SVG's y grows downwards: the tip stands 6 units above the point and the base 4 below it.
        shape = "<polygon " + paint + " points=\"" + Fixed(x, 1) + "," + Fixed(y - 6, 1) + " " + Fixed(x + 5.5, 1) + "," +
                Fixed(y + 4, 1) + " " + Fixed(x - 5.5, 1) + "," + Fixed(y + 4, 1) + "\"";
        break;
    default:
        shape = "<polygon " + paint + " points=\"" + Fixed(x, 1) + "," + Fixed(y - 6, 1) + " " + Fixed(x + 6, 1) + "," +
                Fixed(y, 1) + " " + Fixed(x, 1) + "," + Fixed(y + 6, 1) + " " + Fixed(x - 6, 1) + "," + Fixed(y, 1) + "\"";
    }
    // Indexed like the switch above; a shape changed there needs its closing tag changed at the
    // same place here.
    static const char* const closing[] = {"</circle>", "</rect>", "</polygon>", "</polygon>"};
    return shape + inner + (title.empty() ? "" : closing[input & 3]) + "\n";
}

// The error plot: one mark a captured point (wire-break steps have no error), the tolerance
// band and, where given, the adjust band, and a legend. With an as-left run, the as-found
// points are hollow.
std::string ErrorPlot(const LoopRecordHeader& header, const LoopCheck& check, const LoopCheck* asLeft)
{
    const LoopCheckSettings& s = check.Settings();
    // The scale starts at twice the wider band, so that a band fills at most half the height, and
    // grows when an error would fall outside. With a tolerance of 0.1 and an adjust band of 0.25
    // it is 0.5; a worst error of 0.6 raises it to 0.6 * 1.15 = 0.69, which leaves room above the
    // mark. A null as-left run counts as an empty list.
    double limit = std::max(s.tolerancePct, s.adjustPct) * 2;
    for (const LoopCheck* run : {&check, asLeft})
        for (const CapturedPoint& p : run ? run->Captured() : std::vector<CapturedPoint>())
            if (!p.step.wireBreak) limit = std::max(limit, std::fabs(p.errorPct) * 1.15);
    // The frame inside the margins: 640 - 56 - 16 = 568 wide and 270 - 46 - 36 = 188 high. With 8
    // units kept free at each side, 0 % falls at x = 64 and 100 % at x = 616.
    const double width = kPlotWidth - kLeft - kRight, height = kPlotHeight - kTop - kBottom;
    // The 0 and 100 % marks stand inside the frame, whole.
    const auto x = [&](double pct) { return kLeft + 8 + pct / 100 * (width - 16); };
    // Turns the axis over, as SVG counts y from the top: +limit falls at 46, zero at 140 and
    // -limit at 234. It divides by the limit, which therefore has to be above zero.
    const auto y = [&](double error) { return kTop + (limit - error) / (2 * limit) * height; };
    std::string svg = "<svg class=\"plot\" viewBox=\"0 0 " + Fixed(kPlotWidth, 0) + " " + Fixed(kPlotHeight, 0) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"error in % of span at each "
                      "point\">\n";
    // Its own style, so that the plot drawn alone (into a PDF) looks as it does in the page.
    svg += "<style>text { font-family: sans-serif; font-size: 10px; fill: #333333; } "
           "rect.frame { fill: none; stroke: #666666; } line.axis { stroke: #666666; stroke-dasharray: 3 3; } "
           "rect.tolerance { fill: #2ca02c; fill-opacity: 0.15; } rect.adjust { fill: #ff7f0e; fill-opacity: 0.12; }</style>\n";
    // The legend: each input's shape, each verdict's colour, and what hollow means.
    double at = 4;
    // Writes a text at the running position and moves on by an estimated width, as nothing here
    // can measure the font: 10 characters take 6.2 * 10 + 14 = 76 units. The length is that of the
    // raw text, since an escaped character is still drawn as one.
    const auto legendText = [&](const std::string& text) {
        svg += "<text x=\"" + Fixed(at, 1) + "\" y=\"14\">" + HtmlText(text) + "</text>\n";
        at += 6.2 * static_cast<double>(text.size()) + 14;
    };
    // The shapes are shown in grey, a colour that stands for no verdict, so that shape and colour
    // are read apart.
    for (const int input : s.inputs) {
        svg += Mark(input, at + 5, 10, "#555555", "#555555", "key", "");
        at += 13;
        legendText(LoopInputName(header, input));
    }
    // Back to the left edge for the second row, which holds the verdict colours.
    at = 4;
    // The key for a point that is not decidable is shown under the guard band rule alone, to keep
    // the legend to the verdicts that the rule can give.
    std::vector<PointResult> keys = {PointResult::Pass, PointResult::Adjust, PointResult::Fail};
    if (s.rule == DecisionRule::GuardBand) keys.push_back(PointResult::Undecidable);
    for (const PointResult r : keys) {
        svg += "<rect class=\"key\" x=\"" + Fixed(at, 1) + "\" y=\"22\" width=\"10\" height=\"10\" fill=\"" + MarkColour(r) +
               "\"/>\n";
        at += 14;
        svg += "<text x=\"" + Fixed(at, 1) + "\" y=\"31\">" + PointResultName(r) + "</text>\n";
        // The longest of the names needs a wider step, or the text after it would run into it.
        at += r == PointResult::Undecidable ? 84 : 50;
    }
    if (asLeft) {
        svg += "<text x=\"" + Fixed(at, 1) + "\" y=\"31\">hollow: as found; filled: as left</text>\n";
    }
    svg += "<text x=\"" + Fixed(kPlotWidth - kRight, 1) + "\" y=\"31\" text-anchor=\"end\">error (% of span)</text>\n";
    // A band lies evenly about zero, and its top edge is the positive error. With a limit of 0.5,
    // a tolerance of 0.1 runs from y = 121.2 to y = 158.8, a height of 37.6.
    const auto band = [&](double pct, const char* cls) {
        svg += "<rect class=\"" + std::string(cls) + "\" x=\"" + Fixed(kLeft, 1) + "\" y=\"" + Fixed(y(pct), 1) +
               "\" width=\"" + Fixed(width, 1) + "\" height=\"" + Fixed(y(-pct) - y(pct), 1) + "\"/>\n";
    };
    // SVG paints in the order written: the adjust band goes first so that the tolerance band shows
    // on top of it. The axis, the frame and the marks follow for the same reason.
    if (s.adjustPct > 0) band(s.adjustPct, "adjust");
    band(s.tolerancePct, "tolerance");
    svg += "<line class=\"axis\" x1=\"" + Fixed(kLeft, 1) + "\" y1=\"" + Fixed(y(0), 1) + "\" x2=\"" +
           Fixed(kLeft + width, 1) + "\" y2=\"" + Fixed(y(0), 1) + "\"/>\n";
    svg += "<rect class=\"frame\" x=\"" + Fixed(kLeft, 1) + "\" y=\"" + Fixed(kTop, 1) + "\" width=\"" + Fixed(width, 1) +
           "\" height=\"" + Fixed(height, 1) + "\"/>\n";
    for (const double pct : {0.0, 25.0, 50.0, 75.0, 100.0})
        svg += "<text x=\"" + Fixed(x(pct), 1) + "\" y=\"" + Fixed(kPlotHeight - 14, 1) + "\" text-anchor=\"middle\">" +
               Fixed(pct, 0) + " %</text>\n";
    // Labels the two ends of the scale, both tolerance edges and zero. The 4 units added to y
    // bring the middle of the text, which is placed by its baseline, to about the height it names.
    for (const double error : {-limit, -s.tolerancePct, 0.0, s.tolerancePct, limit})
        svg += "<text x=\"" + Fixed(kLeft - 6, 1) + "\" y=\"" + Fixed(y(error) + 4, 1) + "\" text-anchor=\"end\">" +
               Fixed(error, 3) + "</text>\n";
    // Draws one run's points. A hollow mark keeps its verdict's colour as its outline, so the
    // verdict can be read in either run.
    const auto marks = [&](const LoopCheck& run, bool hollow, const char* which) {
        for (const CapturedPoint& p : run.Captured()) {
            if (p.step.wireBreak) continue;
            const std::string colour = MarkColour(p.result);
            svg += Mark(p.step.input, x(p.step.pct), y(p.errorPct), hollow ? "none" : colour, colour,
                        std::string("mark ") + ResultClass(p.result),
                        "AI" + std::to_string(p.step.input) + " " + PointText(p.step.pct) + " % " + which + ": " +
                            Fixed(p.errorPct, 3) + " % of span, " + PointResultName(p.result));
        }
    };
    // The as-found marks come first, so that an as-left mark at the same place is drawn over them.
    // A run without an as-left one is drawn filled.
    marks(check, asLeft != nullptr, asLeft ? "as found" : "");
    if (asLeft) marks(*asLeft, false, "as left");
    svg += "</svg>\n";
    return svg;
}

// Ends by closing a style element that it does not open, so it has to be appended straight after
// the text of ReportPageStyle. New rules go above that closing tag.
const char* const kLoopStyle = R"(
td { white-space: nowrap; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
table.points th, table.points td { font-size: 7.5pt; padding: 0.5mm 1mm; }
dl { display: grid; grid-template-columns: 32mm auto; gap: 1mm 4mm; margin: 0; }
dt { font-weight: bold; }
dd { margin: 0; }
.plot { width: 100%; height: auto; }
</style>
)";

} // namespace

// Takes the text once, byte by byte, so an ampersand it writes is not escaped again; a second call
// on its result would do that, so each text is to be escaped just once. Quotes are replaced too,
// which lets the result stand inside an attribute. Bytes of UTF-8 characters beyond ASCII pass
// unchanged, as the page declares that charset.
std::string HtmlText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// For a check still held in memory: the digest is worked out from the JSON that these same
// arguments give, so the page is marked sealed without any comparison. A record read back needs
// the other overload, with the seal found for it.
std::string LoopReportHtml(const LoopRecordHeader& header, const LoopCheck& check, const LoopCheck* asLeft)
{
    return LoopReportHtml(header, check, asLeft, {RecordSeal::Sealed, RecordDigestOf(LoopRecordJson(header, check, asLeft))});
}

// Settings, span and inputs are taken from `check` for both runs, so the as-left run must have
// been made with the same ones. Given an as-left run, `check` is the as-found run.
std::string LoopReportHtml(const LoopRecordHeader& header, const LoopCheck& check, const LoopCheck* asLeft,
                           const ReportSeal& seal)
{
    const LoopCheckSettings& s = check.Settings();
    const std::string unit = UnitName(check.Span().unit);
    const Verdict verdict = LoopRecordVerdict(check, asLeft);
    const std::string mode = ModeLabel(s.model, s.mode, ModeSpelling::Dialog);
    // A panel's module is named as its plan names it: "P-01: KVT-6150-I20, ID 12".
    const std::string module = (header.moduleTag.empty() ? "" : header.moduleTag + ": ") + ModelName(s.model) +
                               ", ID " + std::to_string(header.id);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Loop check: ";
    html += HtmlText(module);
    html += "</title>\n";
    // Each page's foot: the module, its loops and when the record was begun.
    std::string loops;
    // Joins the tags with commas and passes over inputs without one: with tags A and B on the
    // first and third input the text is "A, B". With no tags the brackets in the foot are left out
    // as well.
    for (const int input : s.inputs)
        if (const std::string tag = LoopTag(header, input); !tag.empty()) loops += (loops.empty() ? "" : ", ") + tag;
    // The foot carries the first 16 characters of the digest, enough to match a printed page to
    // its record by eye; a shorter digest is taken whole.
    const std::string sealText = seal.seal == RecordSeal::Sealed ? "digest " + seal.digest.substr(0, 16)
                                 : seal.seal == RecordSeal::Altered ? "ALTERED after it was written"
                                                                    : "not sealed";
    html += ReportPageStyle("Loop check " + module + (loops.empty() ? "" : " (" + loops + ")") + ", record of " +
                            LocalTimeText(header.startMs) + ", " + sealText);
    html += kLoopStyle;
    html += "</head>\n<body>\n<h1>Loop check: ";
    html += HtmlText(module);
    html += "</h1>\n";
    // An altered record proves nothing: what it says it passed is not shown as a verdict.
    if (seal.seal == RecordSeal::Altered)
        html += "<p class=\"verdict fail\">ALTERED AFTER IT WAS WRITTEN</p>\n<p class=\"fail\">The record's digest does "
                "not match what it holds: it was changed after it was written, and nothing in it is proven.</p>\n";
    else
        html += VerdictParagraph(verdict);
    // This note comes below the verdict, which an unsealed record keeps; an altered one has had
    // its verdict replaced above.
    if (seal.seal == RecordSeal::NotSealed)
        html += "<p>Not sealed: the record carries no digest (written by an earlier program).</p>\n";
    html += "<dl>\n";
    // Escapes the name and the value, so callers hand over plain text; a text escaped beforehand
    // would show its entities on the page.
    const auto row = [&](const std::string& name, const std::string& value) {
        html += "<dt>" + HtmlText(name) + "</dt><dd>" + HtmlText(value) + "</dd>\n";
    };
    row("Module", module + (mode.empty() ? "" : ", mode " + mode));
    if (!header.panel.empty() || !header.planFile.empty())
        row("Panel", header.panel + (header.planFile.empty() ? "" : " (plan " + header.planFile + ")"));
    // Any parity letter other than O and E is printed as "none".
    row("Line", header.port + ", " + std::to_string(header.baud) + " baud, parity " +
                    (header.parity == 'O' ? "odd" : header.parity == 'E' ? "even" : "none"));
    row("Span", FormatEngineering(check.Span().low) + " to " + FormatEngineering(check.Span().high) + " " + unit);
    row("Tolerance", Fixed(s.tolerancePct, 3) + " % of span" +
                         (s.adjustPct > 0 ? "; adjust within " + Fixed(s.adjustPct, 3) + " %" : std::string()));
    // States the rule the points were judged by. With a tolerance of 0.1 % and U = 0.03 %, the
    // guard band text means a pass up to 0.07 %, a fail beyond 0.13 % and not decidable between
    // them.
    row("Decision rule", s.rule == DecisionRule::GuardBand
                             ? "guard band w = U (ILAC G8:09/2019): pass within the tolerance less U, fail beyond it "
                               "plus U, not decidable between"
                             : "simple acceptance (ILAC G8:09/2019): pass within the tolerance");
    if (s.accuracy.Given())
        row("Uncertainty", "U (k = 2) of the calibrator's " + s.accuracy.text +
                               ", one count of the module's resolution and the settled samples' spread");
    if (s.hysteresisLimitPct > 0) row("Hysteresis limit", Fixed(s.hysteresisLimitPct, 3) + " % of span");
    if (s.controlSystem)
        row("Control system", "its reading asked at each point, within " +
                                  Fixed(s.ControlSystemTolerance(), 3) +
                                  " % of the process range");
    row("Kind", IsPeriodic(header) ? "periodic calibration (as found, as left)" : "initial loop check");
    if (!header.workOrder.empty()) row("Work order", header.workOrder);
    if (!header.asset.empty()) row("Asset", header.asset);
    row("Technician", header.technician);
    if (!header.witness.empty()) row("Witness", header.witness);
    if (!header.approver.empty()) row("Approver", header.approver);
    const TestEquipment& e = header.equipmentDetail;
    row("Equipment", EquipmentText(header.equipment, e));
    // Written without `row`, which cannot set a class, so the due date has to be escaped here.
    if (e.overdueAllowed)
        html += "<dt class=\"fail\">Overdue</dt><dd class=\"fail\">The calibrator was used past its calibration due date (" +
                HtmlText(e.due) + ").</dd>\n";
    if (!header.previousRecord.empty()) row("Previous record", header.previousRecord);
    // With two runs each gets one row with its start and end, the as-left times coming from their
    // own header fields; a single run gets a Start and an End row.
    row(asLeft ? "As found" : "Start", LocalTimeText(header.startMs) + (asLeft ? " to " + LocalTimeText(header.endMs) : ""));
    if (asLeft) row("As left", LocalTimeText(header.leftStartMs) + " to " + LocalTimeText(header.leftEndMs));
    else row("End", LocalTimeText(header.endMs));
    // The column appears as soon as one input has a hysteresis figure in the run that decides, the
    // as-left one if given. HysteresisPct returns whether there is a figure and puts it in `pct`.
    const bool hysteresis = std::any_of(s.inputs.begin(), s.inputs.end(), [&](int input) {
        double pct = 0;
        return (asLeft ? *asLeft : check).HysteresisPct(input, pct);
    });
    html += "</dl>\n<h2>Inputs</h2>\n<table>\n<thead><tr><th>Input</th><th>Loop</th><th>Process range</th>";
    html += hysteresis ? "<th>Hysteresis (% of span)</th>" : "";
    html += "<th>Result</th>";
    html += asLeft ? "<th>As found</th></tr></thead>\n" : "</tr></thead>\n";
    for (const int input : s.inputs) {
        // The result is that of the last run; the as-found verdict gets its own column further on,
        // so an input that was adjusted shows both.
        const Verdict result = LoopInputVerdict(asLeft ? *asLeft : check, input);
        const auto range = header.ranges.find(input);
        html += "<tr><td>AI" + std::to_string(input) + "</td><td>" + HtmlText(LoopTag(header, input)) + "</td><td>";
        // An input without a process range still gets its cell, left empty, or the cells after it
        // would move one column to the left.
        if (range != header.ranges.end())
            html += HtmlText(FormatEngineering(range->second.low) + " to " + FormatEngineering(range->second.high) + " " +
                             range->second.unit);
        html += "</td>";
        if (hysteresis) {
            double pct = 0;
            const LoopCheck& run = asLeft ? *asLeft : check;
            // Asked again for each input, as the column may be there on account of another one; an
            // input without a figure gets an empty cell.
            const bool has = run.HysteresisPct(input, pct);
            html += "<td class=\"n" + std::string(run.HysteresisFails(input) ? " fail" : "") + "\">" +
                    (has ? Fixed(pct, 3) : std::string()) + "</td>";
        }
        html += "<td class=\"" + std::string(VerdictClass(result)) + "\">" + VerdictName(result) + "</td>";
        if (asLeft) {
            const Verdict found = LoopInputVerdict(check, input);
            html += "<td class=\"" + std::string(VerdictClass(found)) + "\">" + VerdictName(found) + "</td>";
        }
        html += "</tr>\n";
    }
    html += "</table>\n";
    // These flags decide which columns exist. The headings, the captured rows and the skipped rows
    // all go by them, so a column added or taken away has to change in all three, and in the count
    // of empty cells too.
    const bool process = !header.ranges.empty();
    const bool drifts = !header.previous.empty();
    const bool uncertain = s.accuracy.Given();
    const bool controlSystem = s.controlSystem;
    // Writes one run's table. A given `asFound` makes it the as-left table, whose change column
    // holds the adjustment; otherwise that column holds the drift from the previous record, if the
    // header has one. The two share one place and never appear together.
    const auto points = [&](const LoopCheck& run, const LoopCheck* asFound, const char* title) {
        // The unit in the headings, so that every number stands alone in its cell.
        html += "<h2>" + std::string(title) + "</h2>\n<table class=\"points\">\n<thead><tr><th>Input</th><th>Loop</th><th>Point</th>"
                "<th>Expected (" + unit + ")</th><th>Reading (" + unit + ")</th>";
        html += process ? "<th>Process value</th>" : "";
        html += "<th>Min</th><th>Max</th><th>Samples</th><th>Error (% of span)</th>";
        html += uncertain ? "<th>U (% of span)</th><th>TUR</th>" : "";
        html += asFound ? "<th>Adjust&shy;ment (% of span)</th>" : drifts ? "<th>Drift (% of span)</th>" : "";
        html += "<th>Result</th>";
        html += controlSystem ? "<th>Control system</th><th>Its error (% of range)</th><th>Its result</th>" : "";
        html += "</tr></thead>\n";
        for (const CapturedPoint& p : run.Captured()) {
            // A failed point's whole row stands out, by colour as well as by its word.
            const bool failed = p.result == PointResult::Fail ||
                                (p.hasControlSystem && p.controlSystemResult == PointResult::Fail);
            // Fail is tested first: a point that is not decidable itself, but whose control system
            // reading fails, gets the failed row.
            html += std::string(failed                                  ? "<tr class=\"failed\">"
                                : p.result == PointResult::Undecidable ? "<tr class=\"undecided\">"
                                                                        : "<tr>") +
                    "<td>AI" +
                    std::to_string(p.step.input) + "</td><td>" + HtmlText(LoopTag(header, p.step.input)) +
                    "</td>";
            html += "<td class=\"n\">" + (p.step.wireBreak ? std::string("loop open") : PointText(p.step.pct) + " %") +
                    "</td>";
            // For an open loop the expected value is an upper bound and not a target, hence the
            // sign before it; such a step has no error either, and that cell stays empty below.
            html += "<td class=\"n\">" + (p.step.wireBreak ? "&le; " : std::string()) + Fixed(p.step.expected, 3) + "</td>";
            html += "<td class=\"n\">" + Fixed(p.reading, 3) + "</td>";
            if (process)
            {
                // The value and its unit on one line.
                std::string value = HtmlText(ProcessValueText(header, run.Span(), p));
                // Done after the escaping, which would otherwise turn the ampersand of each entity
                // into text. The loop ends because what it puts in holds no space.
                for (size_t at; (at = value.find(' ')) != std::string::npos;) value.replace(at, 1, "&nbsp;");
                html += "<td class=\"n\">" + value + "</td>";
            }
            for (const double v : {p.min, p.max}) html += "<td class=\"n\">" + Fixed(v, 3) + "</td>";
            html += "<td class=\"n\">" + std::to_string(p.samples) + "</td>";
            html += "<td class=\"n\">" + (p.step.wireBreak ? std::string() : Fixed(p.errorPct, 3)) + "</td>";
            if (uncertain) {
                html += "<td class=\"n\">" + (p.hasUncertainty ? Fixed(p.uncertainty.expandedPct, 3) : std::string()) + "</td>";
                // A ratio below kLowTur is marked by class and by words. The words name the limit
                // as fixed text, so a change of kLowTur has to be made there too.
                html += "<td class=\"n" + std::string(p.hasUncertainty && p.uncertainty.tur < kLowTur ? " open" : "") + "\">" +
                        (p.hasUncertainty ? Fixed(p.uncertainty.tur, 1) + (p.uncertainty.tur < kLowTur ? " (below 4)" : "")
                                          : std::string()) +
                        "</td>";
            }
            double change = 0;
            // Both functions return false when there is nothing to compare the point with; the
            // cell is then empty rather than 0.000, which would read as no change.
            if (asFound)
                html += "<td class=\"n\">" + (AdjustmentPct(*asFound, p, change) ? Fixed(change, 3) : std::string()) + "</td>";
            else if (drifts)
                html += "<td class=\"n\">" + (DriftPct(header, p, change) ? Fixed(change, 3) : std::string()) + "</td>";
            html += "<td class=\"" + std::string(ResultClass(p.result)) + "\">" + PointResultName(p.result) + "</td>";
            if (controlSystem) {
                // Without a control system reading the three cells are still written. The last
                // says "not given", except for an open loop, where it stays blank.
                if (p.hasControlSystem)
                    html += "<td class=\"n\">" + HtmlText(FormatEngineering(p.controlSystemReading)) + "</td><td class=\"n\">" +
                            Fixed(p.controlSystemErrorPct, 3) + "</td><td class=\"" + ResultClass(p.controlSystemResult) +
                            "\">" + PointResultName(p.controlSystemResult) + "</td>";
                else
                    html += std::string("<td></td><td></td><td class=\"open\">") + (p.step.wireBreak ? "" : "not given") +
                            "</td>";
            }
            html += "</tr>\n";
        }
        // Skipped holds indexes into Steps, not steps. Their rows follow all captured ones, so the
        // table is not in step order when a step in the middle was skipped.
        for (const size_t index : run.Skipped()) {
            const LoopStep& step = run.Steps()[index];
            html += "<tr><td>AI" + std::to_string(step.input) + "</td><td>" + HtmlText(LoopTag(header, step.input)) + "</td>";
            html += "<td class=\"n\">" + (step.wireBreak ? std::string("loop open") : PointText(step.pct) + " %") + "</td>";
            html += "<td class=\"n\">" + (step.wireBreak ? "&le; " : std::string()) + Fixed(step.expected, 3) + "</td>";
            // Reading .. error, and the uncertainty and change where shown.
            const int empty = 5 + (process ? 1 : 0) + (uncertain ? 2 : 0) + (asFound || drifts ? 1 : 0);
            // Fills the columns up to the result: reading, min, max, samples and error make 5;
            // with process value, uncertainty with TUR, and drift it is 5 + 1 + 2 + 1 = 9.
            for (int k = 0; k < empty; ++k) html += "<td></td>";
            html += "<td class=\"open\">skipped</td>";
            html += controlSystem ? "<td></td><td></td><td></td>" : "";
            html += "</tr>\n";
        }
        html += "</table>\n";
    };
    points(check, nullptr, asLeft ? "Points as found" : "Points");
    if (asLeft) points(*asLeft, &check, "Points as left");
    std::string remarks;
    // Collects the point remarks of both runs into one list, the later run's marked "(as left)".
    // Without an as-left run the second turn has an empty list, so that mark does not appear.
    for (const LoopCheck* run : {&check, asLeft})
        for (const CapturedPoint& p : run ? run->Captured() : std::vector<CapturedPoint>())
            if (!p.remark.empty())
                remarks += "<li>AI" + std::to_string(p.step.input) + " " +
                           (p.step.wireBreak ? std::string("loop open") : PointText(p.step.pct) + " %") +
                           (run == asLeft ? " (as left)" : "") + ": " + HtmlText(p.remark) + "</li>\n";
    // The heading is written if either kind of remark exists. The point remarks were escaped as
    // they were collected and are already list items, so they are added as they are; the header's
    // remark is escaped here.
    if (!header.remarks.empty() || !remarks.empty()) {
        html += "<h2>Remarks</h2>\n";
        if (!header.remarks.empty()) html += "<p>" + HtmlText(header.remarks) + "</p>\n";
        if (!remarks.empty()) html += "<ul>\n" + remarks + "</ul>\n";
    }
    // The plot, its heading and the signatures on one page: what is signed is on the page signed.
    html += "<div class=\"keep\">\n<h2>Error at each point</h2>\n";
    html += ErrorPlot(header, check, asLeft);
    html += SignatureLines(header.technician, header.witness, header.approver);
    html += "</div>\n";
    html += "</body>\n</html>\n";
    return html;
}

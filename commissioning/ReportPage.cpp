/*
 * Builds the HTML and CSS pieces the reports have in common, each function returning a string for
 * the caller to join and keeping no state. The footer text goes out twice, into an HTML attribute
 * and into a CSS string, and each place needs its own escaping: HtmlText for the one, CssText for
 * the other.
 */
#include "ReportPage.h"

#include "LoopReport.h"

#include <cctype>
#include <cstdio>
#include <utility>

// The class picks the colours from the rules p.verdict.pass, p.verdict.fail and so on in
// ReportPageStyle, so a new verdict class needs a rule there too.
std::string VerdictParagraph(Verdict verdict)
{
    return std::string("<p class=\"verdict ") + VerdictClass(verdict) + "\">" + VerdictHeadline(verdict) + "</p>\n";
}

std::string CssText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // A plain char may be negative, which isalnum must not be given and which would never
        // reach the 0x80 test.
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps the bytes of a UTF-8 character together.
        if (std::isalnum(u) || c == ' ' || c == '-' || c == '.' || c == ',' || c == ':' || c == '_' || c == '(' ||
            c == ')' || u >= 0x80) {
            out += c;
        } else {
            char escaped[8];
            // The space after the hex digits ends the CSS escape; without it, a following letter
            // or digit could be read as part of the code. A quote before "A" becomes \22 A, with
            // the space swallowed by the browser. Only bytes below 0x80 get here, so two digits at
            // most, and the buffer of 8 is ample.
            std::snprintf(escaped, sizeof escaped, "\\%X ", u);
            out += escaped;
        }
    }
    return out;
}

std::string ReportPageStyle(const std::string& footer)
{
    // The foot once more for a printer that draws its own (the dialog's PDF): the same words.
    std::string style = "<meta name=\"report-foot\" content=\"" + HtmlText(footer) + "\">\n";
    // Ends inside an open quote: the escaped footer follows, and the next append closes the
    // string.
    style += "<style>\n@page { size: A4 portrait; margin: 15mm 15mm 17mm;\n  @bottom-left { content: \"";
    style += CssText(footer);
    style += "\"; font: 7.5pt \"DejaVu Sans\", sans-serif; color: #444; }\n"
             "  @bottom-right { content: \"page \" counter(page) \" of \" counter(pages); white-space: nowrap; font: 7.5pt \"DejaVu Sans\", "
             "sans-serif; color: #444; } }\n";
    // A raw string, so it must not contain a closing bracket directly followed by a double quote.
    // The table-header-group rule repeats a table's headings on each printed page, and the break
    // rules are given under both their newer and older names.
    style += R"(body { font: 10pt/1.35 "DejaVu Sans", Verdana, sans-serif; color: #111; margin: 0 auto; max-width: 178mm; }
h1 { font-size: 15pt; margin: 0 0 4mm; }
h2 { font-size: 11pt; margin: 6mm 0 2mm; break-after: avoid; page-break-after: avoid; }
.verdict { font-size: 16pt; font-weight: bold; padding: 2mm 4mm; display: inline-block; border: 2px solid; }
.pass { color: #116611; } .fail { color: #aa1111; } .open { color: #885500; } .adjust { color: #885500; }
.undecidable { color: #5b2a86; }
p.verdict.pass { background-color: #e4f3e4; } p.verdict.fail { background-color: #fbe0e0; }
p.verdict.open { background-color: #fbf0dc; } p.verdict.undecidable { background-color: #ece2f5; }
tr.undecided td { background-color: #ece2f5; }
td.fail { font-weight: bold; }
tr.failed td { background-color: #fbe0e0; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
th, td { border: 1px solid #999; padding: 0.6mm 1.2mm; text-align: left; font-size: 8pt; vertical-align: top; }
th { font-weight: bold; background: #eeeeee; }
.nb { white-space: nowrap; }
.keep { break-inside: avoid; page-break-inside: avoid; }
table.signatures { margin-top: 12mm; break-inside: avoid; page-break-inside: avoid; break-before: avoid; page-break-before: avoid; }
table.signatures td { border: none; padding: 0 3mm 0 0; font-size: 9pt; line-height: 2.2; white-space: nowrap; width: 33%; }
)";
    return style;
}

std::string SignatureLines(const std::string& technician, const std::string& witness, const std::string& approver)
{
    // A table, not a grid: Qt's rich text (the dialog's PDF) lays out tables, not grids. Lines
    // of underscores print the same from every browser and from Qt.
    std::string html = "<table class=\"signatures\"><tr>";
    // The pairs hold references to the parameters, so no name is copied. Only the first pair
    // spells out its type; the list takes its element type from it.
    for (const auto& [role, name] : {std::pair<const char*, const std::string&>{"Technician", technician},
                                     {"Witness", witness},
                                     {"Approver", approver}}) {
        html += "<td><b>";
        html += role;
        html += "</b><br>Name: ";
        // A missing name leaves a line to fill in by hand. Several names joined by the caller
        // share one cell.
        html += name.empty() ? std::string("____________________") : HtmlText(name);
        html += "<br>Signature: ______________<br>Date: __________________</td>";
    }
    return html + "</tr></table>\n";
}

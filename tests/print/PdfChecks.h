#pragma once
// What every printed report must show, read from its PDF's words: nothing outside the page's
// printable width, every verdict whole, no heading alone at the foot of a page.

#include "print/PdfWords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

inline const char* const kVerdicts[] = {"pass", "fail", "adjust", "skipped", "incomplete"};

// The index of the first word of `phrase` in the PDF's words, or -1.
inline long Find(const PdfText& text, const std::string& phrase, size_t from = 0)
{
    std::vector<std::string> parts;
    std::istringstream split(phrase);
    for (std::string part; split >> part;) parts.push_back(part);
    for (size_t i = from; i + parts.size() <= text.words.size(); ++i) {
        size_t k = 0;
        while (k < parts.size() && text.words[i + k].text == parts[k]) ++k;
        if (k == parts.size()) return static_cast<long>(i);
    }
    return -1;
}

// The checks every printed report must pass; `verdictCells`: how many result cells its HTML has.
inline void ExpectPrintedWhole(const PdfText& text, const std::string& html, const std::vector<std::string>& headings)
{
    ASSERT_FALSE(text.pages.empty());
    // Within the printable width: the page less its 15 mm margins (42.5 pt), a point given.
    const double margin = 42.5 - 1;
    for (const PdfWord& w : text.words) {
        const PdfPage& page = text.pages[static_cast<size_t>(w.page - 1)];
        const bool foot = w.yMin > page.height - 48; // the page's foot, drawn in its bottom margin
        EXPECT_TRUE(w.xMin >= (foot ? 0 : margin) && w.xMax <= page.width - (foot ? 0 : margin) && w.yMin >= 0 &&
                    w.yMax <= page.height)
            << "\"" << w.text << "\" on page " << w.page << " at x " << w.xMin << ".." << w.xMax << " of " << page.width;
    }
    // Every verdict whole: as many whole verdict words as the tables have result cells, and
    // no piece of one ("pa", "fai").
    size_t cells = 0, whole = 0;
    for (const char* v : kVerdicts) {
        const std::string cell = std::string(">") + v + "</td>";
        for (size_t at = 0; (at = html.find(cell, at)) != std::string::npos; ++at) ++cells;
    }
    for (const PdfWord& w : text.words)
        for (const char* v : kVerdicts) {
            const std::string verdict = v;
            if (w.text == verdict) ++whole;
            else
                EXPECT_FALSE(w.text.size() > 1 && verdict.rfind(w.text, 0) == 0 && w.text != "pas")
                    << "a verdict cut to \"" << w.text << "\" on page " << w.page;
        }
    EXPECT_GE(whole, cells);
    // A heading has what it heads below it on its page (not only the page's footer).
    for (const std::string& heading : headings) {
        const long at = Find(text, heading);
        ASSERT_GE(at, 0) << heading;
        const PdfWord& h = text.words[static_cast<size_t>(at)];
        const double foot = text.pages[static_cast<size_t>(h.page - 1)].height - 45; // the 15 mm margin
        bool followed = false;
        for (const PdfWord& w : text.words) followed = followed || (w.page == h.page && w.yMin > h.yMax + 2 && w.yMax < foot);
        EXPECT_TRUE(followed) << "\"" << heading << "\" alone at the foot of page " << h.page;
    }
}


// The page model both printers keep: every page's foot names the report (its first words) and
// "page N of M"; two numbers on a line never run together ("12.00012.000"), and neighbouring
// words keep visible room; the plot's heading, the plot and the signatures on one page.
inline void ExpectPageModel(const PdfText& text, const std::string& reportName)
{
    const size_t pages = text.pages.size();
    for (size_t p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        bool numbered = false, named = false;
        const std::string number = std::to_string(p), total = std::to_string(pages);
        for (size_t i = 0; i + 3 < text.words.size(); ++i) {
            const PdfWord& w = text.words[i];
            if (w.page != static_cast<int>(p)) continue;
            const bool foot = w.yMin > text.pages[p - 1].height - 62; // the bottom 22 mm
            numbered = numbered || (foot && w.text == "page" && text.words[i + 1].text == number &&
                                    text.words[i + 2].text == "of" && text.words[i + 3].text.rfind(total, 0) == 0);
            named = named || (foot && w.text == reportName);
        }
        EXPECT_TRUE(numbered) << "no \"page " << p << " of " << pages << "\" in the foot";
        EXPECT_TRUE(named) << "the foot does not name the report (" << reportName << ")";
    }
    for (size_t i = 0; i + 1 < text.words.size(); ++i) {
        const PdfWord& a = text.words[i];
        const PdfWord& b = text.words[i + 1];
        const size_t dot = a.text.find('.');
        EXPECT_FALSE(dot != std::string::npos && a.text.size() > dot + 4 && std::isdigit(static_cast<unsigned char>(a.text[dot + 1])) &&
                     std::isdigit(static_cast<unsigned char>(a.text[dot + 3])) &&
                     std::isdigit(static_cast<unsigned char>(a.text[dot + 4])))
            << "two numbers run together: \"" << a.text << "\" on page " << a.page;
        const bool sameLine = a.page == b.page && std::abs(a.yMin - b.yMin) < 1 && b.xMin > a.xMax;
        if (sameLine) EXPECT_GE(b.xMin - a.xMax, 1.8) << "\"" << a.text << "\" and \"" << b.text << "\" on page " << a.page;
    }
    const long heading = Find(text, "Error at each point"), signatures = Find(text, "Technician", heading < 0 ? 0 : static_cast<size_t>(heading));
    if (heading >= 0) {
        ASSERT_GE(signatures, 0);
        // The plot as text where the printer draws its SVG (the browser; Qt draws it as a picture).
        const long axis = Find(text, "error (% of span)", static_cast<size_t>(heading));
        if (axis >= 0) EXPECT_EQ(text.words[static_cast<size_t>(axis)].page, text.words[static_cast<size_t>(heading)].page);
        EXPECT_EQ(text.words[static_cast<size_t>(signatures)].page, text.words[static_cast<size_t>(heading)].page)
            << "the signatures on the page of the results they sign";
    }
}

// A failed point's row is marked by colour as well as by its word, in the page itself.
inline void ExpectFailedRowsMarked(const std::string& html)
{
    size_t failedCells = 0, failedRows = 0;
    for (size_t table = 0; (table = html.find("<table class=\"points\">", table)) != std::string::npos; ++table) {
        const std::string rows = html.substr(table, html.find("</table>", table) - table);
        for (size_t at = 0; (at = rows.find("<td class=\"fail\">fail</td></tr>", at)) != std::string::npos; ++at) ++failedCells;
        for (size_t at = 0; (at = rows.find("<tr class=\"failed\">", at)) != std::string::npos; ++at) ++failedRows;
    }
    EXPECT_GT(failedRows, 0u);
    EXPECT_EQ(failedRows, failedCells);
    EXPECT_NE(html.find("tr.failed td { background-color:"), std::string::npos);
}

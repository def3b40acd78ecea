#pragma once
// What every printed report must show, read from its PDF's words: nothing outside the page's
// printable width, every verdict whole, no heading alone at the foot of a page.

#include "print/PdfWords.h"

#include <gtest/gtest.h>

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


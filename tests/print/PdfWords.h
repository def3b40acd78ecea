/*
 * Turns the markup of pdftotext -bbox into a flat list of words and a list of page sizes, with a
 * plain scan from tag to tag instead of an XML parser. A word refers to its page by number, so
 * pages[word.page - 1] is the page it lies on. Words keep the order of the markup, which a search
 * for a phrase across neighbouring words depends on.
 */
#pragma once
// The words of a PDF as pdftotext -bbox gives them: each with its page and its box, in points.

#include <cstdlib>
#include <string>
#include <vector>

struct PdfWord {
    int page = 0; // from 1
    // y grows downward from the top of the page, so a word in the foot has a yMin near the page's
    // height.
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};

struct PdfPage {
    double width = 0, height = 0;
};

struct PdfText {
    std::vector<PdfPage> pages;
    std::vector<PdfWord> words;
};

namespace pdf_words_detail {

// The number after name=", where atof stops at the closing quote; 0 when the tag lacks the
// attribute.
inline double Attribute(const std::string& tag, const char* name)
{
    const std::string key = std::string(name) + "=\"";
    const size_t at = tag.find(key);
    return at == std::string::npos ? 0 : std::atof(tag.c_str() + at + key.size());
}

inline std::string Unescaped(std::string text)
{
    // &amp; comes last: undone first, it would turn the escaped text "&amp;lt;" into "&lt;" and
    // then wrongly into "<".
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                            {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
    return text;
}

} // namespace pdf_words_detail

// `html`: what pdftotext -bbox wrote.
inline PdfText ParsePdfWords(const std::string& html)
{
    using namespace pdf_words_detail;
    PdfText out;
    for (size_t at = 0; (at = html.find('<', at)) != std::string::npos;) {
        const size_t end = html.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = html.substr(at, end - at + 1);
        if (tag.rfind("<page ", 0) == 0) {
            out.pages.push_back({Attribute(tag, "width"), Attribute(tag, "height")});
        } else if (tag.rfind("<word ", 0) == 0) {
            const size_t close = html.find("</word>", end);
            // The page number is the count of page tags met so far, so a word after the second one
            // gets 2.
            PdfWord w{static_cast<int>(out.pages.size()), Attribute(tag, "xMin"), Attribute(tag, "yMin"),
                      Attribute(tag, "xMax"), Attribute(tag, "yMax"), Unescaped(html.substr(end + 1, close - end - 1))};
            out.words.push_back(w);
        }
        at = end + 1;
    }
    return out;
}

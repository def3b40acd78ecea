// The reports printed as a supervisor prints them: by a real browser (headless Chromium) on A4,
// read back from the PDF word by word. Every verdict is whole, nothing lies outside the page,
// no heading is left at the foot of a page without what it heads, and the plot is on the page
// of its heading.
#include "print/PdfChecks.h"
#include "print/ReportSamples.h"
#include "support/RunProgram.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class PrintedReport : public ::testing::Test {
protected:
    // The report printed by Chromium on A4 and read back; the PDF is kept beside it.
    PdfText Print(const std::string& name, const std::string& html)
    {
        const fs::path page = folder / (name + ".html"), pdf = folder / (name + ".pdf"), words = folder / (name + ".txt");
        std::ofstream(page, std::ios::binary) << html;
        const ProgramOutcome printed =
            RunProgram("/usr/bin/chromium",
                       {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-pdf-header-footer",
                        "--user-data-dir=" + (folder / "profile").string(), "--print-to-pdf=" + pdf.string(),
                        "file://" + page.string()},
                       {"HOME=" + folder.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
        EXPECT_TRUE(fs::exists(pdf)) << "chromium: " << printed.code << "\n" << printed.err;
        // VELMOR_KEEP_PRINTS=DIR keeps each PDF there, to be looked at.
        if (const char* keep = std::getenv("VELMOR_KEEP_PRINTS"); keep && fs::exists(pdf))
            for (const fs::path& kept : {pdf, page})
                fs::copy_file(kept, fs::path(keep) / kept.filename(), fs::copy_options::overwrite_existing);
        const ProgramOutcome read = RunProgram("/usr/bin/pdftotext", {"-bbox", pdf.string(), words.string()}, {});
        EXPECT_EQ(read.code, 0) << read.err;
        return ParsePdfWords(FileText(words));
    }

    TestFolder own{"print"};
    const fs::path& folder = own.Path();
};

TEST_F(PrintedReport, TheReadmesLoopCheckPrintsWhole)
{
    const std::string html = ReadmeReportHtml();
    const PdfText text = Print("readme", html);
    ExpectPrintedWhole(text, html, {"Inputs", "Points as found", "Points as left", "Error at each point"});
    const long heading = Find(text, "Error at each point"), plot = Find(text, "error (% of span)");
    ASSERT_GE(plot, 0) << "the plot's axis is named";
    EXPECT_EQ(text.words[static_cast<size_t>(plot)].page, text.words[static_cast<size_t>(heading)].page)
        << "the plot on the page of its heading";
    for (const char* role : {"Technician", "Witness", "Approver"}) EXPECT_GE(Find(text, role), 0) << role;
    EXPECT_GE(Find(text, "page 1 of"), 0) << "each page's foot";
    ExpectPageModel(text, "Loop");
}

TEST_F(PrintedReport, FortyEightPointsWithProcessValuesPrintWhole)
{
    const std::string html = FortyEightPointsHtml();
    const PdfText text = Print("forty-eight", html);
    ExpectPrintedWhole(text, html, {"Inputs", "Points", "Error at each point"});
    ExpectTagsWhole(text, 12);
}

TEST_F(PrintedReport, TheWidestRecordPrintsEveryVerdictWhole)
{
    const std::string html = WidestRecordHtml();
    const PdfText text = Print("widest", html);
    ExpectPrintedWhole(text, html, {"Inputs", "Points as found", "Points as left", "Error at each point"});
    ExpectTagsWhole(text, 24);
    ExpectPageModel(text, "Loop");
    ExpectFailedRowsMarked(html);
}

TEST_F(PrintedReport, ThePanelReportPrintsWhole)
{
    const std::string html = PanelSampleHtml();
    const PdfText text = Print("panel", html);
    ExpectPrintedWhole(text, html, {});
    ExpectPanelWhole(text);
    ExpectPageModel(text, "Panel");
}

} // namespace

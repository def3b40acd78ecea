// The dialog's PDF of a report (Qt's rich text on A4), read back word by word as the browser's
// print is: every verdict and tag whole, nothing outside the page's printable width, the whole
// plot with its axis named, the signature lines there.
#include "print/PdfChecks.h"
#include "print/ReportSamples.h"
#include "ReportPicture.h"
#include "support/RunProgram.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test renders a sample report to a PDF, has pdftotext turn it into text and checks that text
// against the HTML or against fixed phrases. The PDF comes by one of two ways: Write() calls
// WriteReportPdf inside the test process, while the tests under VELMOR_REPORT_PATH give a JSON
// record to the velmor-report program and also check its exit code and what it says on standard
// error. All files of a test go into its own folder, so a name used twice within a test overwrites
// the earlier files.
class ReportPdf : public ::testing::Test {
protected:
    // The -bbox form gives each word with its box and page, which ParsePdfWords turns into
    // PdfText. The checks here are EXPECT because ASSERT needs a function returning void; after a
    // failed step the parse still runs and the caller's checks fail too.
    PdfText Write(const std::string& name, const std::string& html)
    {
        const fs::path pdf = folder / (name + ".pdf"), words = folder / (name + ".txt");
        std::string error;
        EXPECT_TRUE(WriteReportPdf(pdf.string(), html, error)) << error;
        const ProgramOutcome read = RunProgram("/usr/bin/pdftotext", {"-bbox", pdf.string(), words.string()}, {});
        EXPECT_EQ(read.code, 0) << read.err;
        return ParsePdfWords(FileText(words));
    }

    // Declared before `folder`, since members are initialised in this order and the reference is
    // taken from it.
    TestFolder own{"report-pdf"};
    const fs::path& folder = own.Path();
};

TEST_F(ReportPdf, TheLoopCheckReportsKeepEveryNumberTagAndVerdictWhole)
{
    for (const auto& [name, html] : {std::pair<const char*, std::string>{"readme", ReadmeReportHtml()},
                                     {"forty-eight", FortyEightPointsHtml()}}) {
        SCOPED_TRACE(name);
        const PdfText text = Write(name, html);
        ExpectPrintedWhole(text, html, {});
        EXPECT_GE(Find(text, "Approver"), 0) << "the signature lines kept";
    }
    // Four inputs at eleven points and open give 48 rows, so each tag stands in 12 of them.
    ExpectTagsWhole(Write("tags", FortyEightPointsHtml()), 12);
}

TEST_F(ReportPdf, TheWidestRecordPrintsWholeOnTheSamePageModelAsTheBrowser)
{
    const std::string html = WidestRecordHtml();
    const PdfText text = Write("widest", html);
    ExpectPrintedWhole(text, html, {"Inputs", "Points as found", "Points as left", "Error at each point"});
    // Twelve rows for each tag as found and twelve as left make 24.
    ExpectTagsWhole(text, 24);
    ExpectPageModel(text, "Loop");
    // A page whose results go on says so.
    for (size_t p = 1; p < text.pages.size(); ++p) EXPECT_GE(Find(text, "continued on page " + std::to_string(p + 1)), 0) << p;
    // The last page must not announce another: with three pages, the notes for pages 2 and 3 are
    // wanted and one for page 4 is refused.
    EXPECT_LT(Find(text, "continued on page " + std::to_string(text.pages.size() + 1)), 0);
}

TEST_F(ReportPdf, ThePanelReportKeepsEveryVerdictWhole)
{
    const std::string html = PanelSampleHtml();
    const PdfText text = Write("panel", html);
    ExpectPrintedWhole(text, html, {});
    // Twelve modules of two loops give 24 verdicts, and the one module with as-found results adds
    // two, hence the 26 asked for there.
    ExpectPanelWhole(text);
    ExpectPageModel(text, "Panel");
}

#ifdef VELMOR_REPORT_PATH
TEST_F(ReportPdf, VelmorReportPrintsARecordAsItsReportWithoutADisplay)
{
    const fs::path record = folder / "FT-101.json", pdf = folder / "FT-101.pdf", words = folder / "FT-101.txt";
    // The stream is a temporary, so the record is flushed and closed at the end of this statement,
    // before the program opens it.
    std::ofstream(record, std::ios::binary) << ReadmeRecordJson();
    // No QT_QPA_PLATFORM, no DISPLAY: velmor-report needs neither.
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    // A runtime directory must be open to its owner alone; Qt warns on standard error about other
    // permissions.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> environment = SanitizerEntries();
    environment.insert(environment.end(), {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + runtime.string()});
    const ProgramOutcome made = RunProgram(VELMOR_REPORT_PATH, {record.string(), pdf.string()}, environment);
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_EQ(RunProgram("/usr/bin/pdftotext", {"-bbox", pdf.string(), words.string()}, {}).code, 0);
    const PdfText text = ParsePdfWords(FileText(words));
    // The HTML is built here from the same ReadmeCheck as the record, so it can be compared with
    // the PDF the program made from the JSON.
    const std::string html = ReadmeReportHtml();
    ExpectPrintedWhole(text, html, {});
    EXPECT_GE(Find(text, "Points as left"), 0);
    EXPECT_GE(Find(text, "PT-102"), 0);
    // Exit code 2 answers a missing output name, an output ending in .txt and an input that is no
    // record (the PDF itself); 1 answers a record that does not exist.
    for (const auto& [args, code] : {std::pair<std::vector<std::string>, int>{{record.string()}, 2},
                                     {{record.string(), (folder / "x.txt").string()}, 2},
                                     {{(folder / "none.json").string(), pdf.string()}, 1},
                                     {{pdf.string(), (folder / "y.pdf").string()}, 2}}) {
        const ProgramOutcome o = RunProgram(VELMOR_REPORT_PATH, args, environment);
        EXPECT_EQ(o.code, code) << o.err;
    }
}

// A German locale of the test's own (glibc's localedef into the test's folder, found through
// LOCPATH): its decimal separator is ','.
bool MakeGermanLocale(const fs::path& folder)
{
    const fs::path locales = folder / "locales";
    fs::create_directories(locales);
    // localedef can exit non-zero for mere warnings after writing the locale, so the LC_NUMERIC
    // file on disk counts as success too.
    const ProgramOutcome made =
        RunProgram("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}, {});
    ::setenv("LOCPATH", locales.c_str(), 1);
    return made.code == 0 || fs::exists(locales / "de_DE.UTF-8" / "LC_NUMERIC");
}

TEST_F(ReportPdf, NumbersAreTheRecordsOwnUnderEveryLocale)
{
    ASSERT_TRUE(MakeGermanLocale(folder));
    // Made before the locale changes, as the reference for the same three texts made under the
    // German one.
    const std::string record = ReadmeRecordJson(), report = ReadmeReportHtml(), wide = FortyEightPointsHtml();
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char sample[16];
    // Shows that the locale really took effect; otherwise the comparisons below would hold without
    // testing anything.
    std::snprintf(sample, sizeof sample, "%.1f", 0.5);
    EXPECT_STREQ(sample, "0,5") << "the locale's own separator";
    const std::string recordThere = ReadmeRecordJson(), reportThere = ReadmeReportHtml(), wideThere = FortyEightPointsHtml();
    // The locale belongs to the whole process, so it is put back before any check that could end
    // the test early.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(recordThere, record);
    EXPECT_EQ(reportThere, report); // its tables and its SVG plot
    EXPECT_EQ(wideThere, wide);
    // velmor-report, which Qt starts in the user's locale.
    const fs::path json = folder / "FT-101.json", pdf = folder / "FT-101.pdf", words = folder / "FT-101.txt";
    std::ofstream(json, std::ios::binary) << record;
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> environment = SanitizerEntries();
    environment.insert(environment.end(), {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                           "LC_ALL=de_DE.UTF-8", "LOCPATH=" + (folder / "locales").string()});
    const ProgramOutcome made = RunProgram(VELMOR_REPORT_PATH, {json.string(), pdf.string()}, environment);
    ASSERT_EQ(made.code, 0) << made.err;
    // Without -bbox the output is running text, so a phrase of several words can be searched for
    // directly.
    ASSERT_EQ(RunProgram("/usr/bin/pdftotext", {pdf.string(), words.string()}, {}).code, 0);
    const std::string text = FileText(words);
    EXPECT_NE(text.find("0.250 % of span"), std::string::npos) << text;
    // The comma form must be absent as well as the point form present: absence alone would also
    // hold for an empty text.
    EXPECT_EQ(text.find("0,250"), std::string::npos) << text;
}

// Neither record is refused: the program exits with 0 and makes the PDF, but says the record's
// state both on standard error and in the report.
TEST_F(ReportPdf, VelmorReportSaysARecordAlteredAfterItWasWrittenAndOneThatIsNotSealed)
{
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> environment = SanitizerEntries();
    environment.insert(environment.end(), {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + runtime.string()});
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        std::string (*edit)(std::string);
        const char* said;  // on standard error, after the record's name
        const char* shown; // in the PDF
    };
    const Case cases[] = {
        {"a reading and its result edited together", [](std::string text) {
             // The as-found 50 % point of PT-102 (12.300 mA, fail) made to read as it should.
             const size_t at = text.find("12.3");
             // Were the reading not in the record, `at` would be npos and replace would throw, so
             // the case cannot pass on an unedited record.
             text.replace(at, 4, "12.0");
             return text;
         }, ": altered after it was written\n", "ALTERED"},
        {"the digest taken out", [](std::string text) {
             const size_t at = text.find(",\n  \"digest\"");
             // Cuts from the comma before the digest to the end, then closes the object again so
             // that the text stays valid JSON.
             return text.substr(0, at) + "\n}\n";
         }, ": not sealed (no digest: written by an earlier program)\n", "Not sealed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path record = folder / "edited.json", pdf = folder / "edited.pdf", words = folder / "edited.txt";
        std::ofstream(record, std::ios::binary | std::ios::trunc) << c.edit(ReadmeRecordJson());
        const ProgramOutcome made = RunProgram(VELMOR_REPORT_PATH, {record.string(), pdf.string()}, environment);
        ASSERT_EQ(made.code, 0) << made.err;
        // The whole of standard error is compared, so even one extra warning, such as Qt's about
        // the runtime directory, fails the case.
        EXPECT_EQ(made.err, "velmor-report: " + record.string() + c.said);
        ASSERT_EQ(RunProgram("/usr/bin/pdftotext", {pdf.string(), words.string()}, {}).code, 0);
        EXPECT_NE(FileText(words).find(c.shown), std::string::npos) << FileText(words);
    }
}
#endif

} // namespace

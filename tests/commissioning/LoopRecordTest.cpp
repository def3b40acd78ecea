// A loop check's record and report say only what was proven: a skipped step is in every form
// of the record as "skipped", and it leaves its input incomplete, even beside a failed point.
#include "LoopRecord.h"
#include "LoopReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Polls every 250 ms, holding `raw` on the input asked for two seconds, then captures.
void CaptureAt(LoopCheck& check, int64_t& now, uint16_t raw)
{
    std::array<uint16_t, 4> inputs{};
    inputs[static_cast<size_t>(check.Current().input)] = raw;
    for (const int64_t end = now + 2000; now <= end; now += 250) check.Sample(now, inputs);
    ASSERT_TRUE(check.Capture(now));
}

LoopCheckSettings TwoInputs()
{
    LoopCheckSettings s; // 0~20mA: 0..20 mA
    s.inputs = {0, 1};
    s.pointsPct = {0, 100};
    return s;
}

TEST(LoopRecord, AnInputIsIncompleteWhileAStepOfItHasNoReadingWhateverItsPointsSay)
{
    struct Case {
        const char* name;
        // For each of the four steps (AI0 0 %, AI0 100 %, AI1 0 %, AI1 100 %): a raw reading to
        // capture, or -1 to skip it, or -2 to leave it (the check cut short there).
        int steps[4];
        const char* ai0;
        const char* ai1;
        const char* check;
    };
    const Case cases[] = {
        {"all proven", {0, 20000, 0, 20000}, "pass", "pass", "pass"},
        {"one failed", {0, 20400, 0, 20000}, "fail", "pass", "fail"},
        {"one skipped", {0, -1, 0, 20000}, "incomplete", "pass", "incomplete"},
        {"a failed one and a skipped one", {0, 20400, -1, 20000}, "fail", "incomplete", "incomplete"},
        {"a failed one, then cut short", {400, -2, -2, -2}, "incomplete", "incomplete", "incomplete"},
        {"all skipped", {-1, -1, -1, -1}, "incomplete", "incomplete", "incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopCheck check(TwoInputs());
        int64_t now = 0;
        for (const int raw : c.steps) {
            if (raw == -2) break;
            if (raw == -1) check.Skip();
            else CaptureAt(check, now, static_cast<uint16_t>(raw));
        }
        EXPECT_STREQ(VerdictName(LoopInputVerdict(check, 0)), c.ai0);
        EXPECT_STREQ(VerdictName(LoopInputVerdict(check, 1)), c.ai1);
        EXPECT_STREQ(VerdictName(LoopCheckVerdict(check)), c.check);
        EXPECT_EQ(check.Complete(), std::string(c.check) != "incomplete");
    }
}

TEST(LoopRecord, ASkippedStepIsInTheJsonTheCsvAndTheReport)
{
    LoopCheck check(TwoInputs());
    int64_t now = 0;
    CaptureAt(check, now, 0);
    check.Skip(); // AI0 100 %
    CaptureAt(check, now, 0);
    CaptureAt(check, now, 20000);
    LoopRecordHeader header;
    header.port = "COM5";
    const std::string json = LoopRecordJson(header, check);
    EXPECT_NE(json.find("\"skipped\": [{\"step\": 1, \"input\": 0, \"point_pct\": 100.000, \"wire_break\": false}]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"result\": \"incomplete\""), std::string::npos);
    const std::string csv = LoopRecordCsv(header, check);
    EXPECT_NE(csv.find(",0,,100.000,20,,,,0,,0.250,skipped,mA,,,loop check,,,,,,,,,,simple,,,,\r\n"), std::string::npos) << csv;
    const std::string html = LoopReportHtml(header, check);
    EXPECT_NE(html.find("INCOMPLETE"), std::string::npos);
    EXPECT_NE(html.find(">skipped</td>"), std::string::npos);
    EXPECT_EQ(html.find("PASS"), std::string::npos);
}

TEST(LoopRecord, TheReportNamesEachPointAsAsked)
{
    LoopCheckSettings s;
    s.inputs = {0};
    s.pointsPct = {12.5};
    LoopCheck check(s);
    int64_t now = 0;
    CaptureAt(check, now, 4500); // 12.5 % of 0..20 mA is 2.5 mA: 2 mA off, fails
    const std::string html = LoopReportHtml(LoopRecordHeader{}, check);
    EXPECT_NE(html.find(">12.5 %</td>"), std::string::npos);
    EXPECT_EQ(html.find(">12 %</td>"), std::string::npos);
}

} // namespace

// Every form of a record carries how each point was judged: the rule, its uncertainty and TUR,
// what the control system showed, the hysteresis; the report says "not decidable" in a colour
// of its own, and a record read back is judged the same.
TEST(LoopRecord, TheUncertaintyTheRuleAndTheControlSystemAreInEveryForm)
{
    LoopCheckSettings s;
    s.inputs = {0};
    s.pointsPct = {50, 100};
    s.down = true;
    s.tolerancePct = 1;
    s.rule = DecisionRule::GuardBand;
    std::string error;
    ASSERT_TRUE(ParseEquipmentAccuracy("0.1mA", InputUnit::MilliAmpere, s.accuracy, error));
    s.controlSystem = true;
    LoopCheck check(s);
    int64_t now = 0;
    // 50 % read 0.25 mA high: 1.25 %, within T + U, beyond T - U: not decidable.
    for (const uint16_t raw : {10250, 20000, 20000, 10000}) {
        CaptureAt(check, now, raw);
        const double expected = 250 * check.Captured().back().step.pct / 100;
        ASSERT_TRUE(check.ControlSystemShows(expected, 0, 250));
    }
    LoopRecordHeader header;
    header.port = "COM5";
    header.ranges[0] = {0, 250, "m3/h"};
    EXPECT_EQ(LoopCheckVerdict(check), Verdict::NotDecidable);
    const std::string json = LoopRecordJson(header, check);
    for (const char* member : {"\"decision_rule\": \"guard-band\"", "\"equipment_accuracy\": \"0.1mA\"",
                               "\"result\": \"not decidable\"", "\"tur\": 2.00", "\"tur_below_4\": true",
                               "\"hmi_reading\": 125", "\"hmi_result\": \"pass\"", "\"hysteresis_pct\": 1.250",
                               "\"hmi_tolerance_pct\": 1.000"})
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    const std::string csv = LoopRecordCsv(header, check);
    EXPECT_NE(csv.find(",not decidable,mA,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",0.100002,0.5000,2.00,guard-band,125,0.000,pass,1.250\r\n"), std::string::npos) << csv;
    const std::string cmms = LoopRecordCmms(header, check);
    EXPECT_NE(cmms.find(",,0.5000,guard-band,125,pass,1.250\r\n"), std::string::npos) << cmms;
    const std::string html = LoopReportHtml(header, check);
    for (const char* part : {"<p class=\"verdict undecidable\">NOT DECIDABLE</p>", "<dt>Decision rule</dt><dd>guard band w = U",
                             "<th>U (% of span)</th><th>TUR</th>", "<tr class=\"undecided\">",
                             "<td class=\"undecidable\">not decidable</td>", "2.0 (below 4)",
                             "<th>Control system</th>", "<th>Hysteresis (% of span)</th>"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
}

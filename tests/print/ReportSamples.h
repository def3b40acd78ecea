#pragma once
// The reports the printing tests print: the README's loop check (as found and as left), the
// widest check (four inputs at eleven points with process values), and a panel of twelve.

#include "LoopRecord.h"
#include "LoopReport.h"
#include "PanelReport.h"
#include "print/PdfChecks.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Polls every 250 ms, holding `raw` on the input asked for two seconds, then captures.
inline void CaptureAt(LoopCheck& check, int64_t& now, uint16_t raw)
{
    std::array<uint16_t, 4> inputs{};
    inputs[static_cast<size_t>(check.Current().input)] = raw;
    for (const int64_t end = now + 2000; now <= end; now += 250) check.Sample(now, inputs);
    check.Capture(now);
}

// 4~20mA counts: 4 + raw x 16 / 20000 mA.
inline uint16_t Counts(double mA)
{
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround((mA - 4) * 20000 / 16)));
}

// Each step captured at the mA `at(step)` gives.
template <typename At>
void CaptureAll(LoopCheck& check, int64_t& now, At at)
{
    while (!check.Done()) CaptureAt(check, now, Counts(at(check.Current())));
}

inline LoopRecordHeader ReadmeHeader()
{
    LoopRecordHeader header;
    header.kind = "periodic";
    header.port = "COM5";
    header.technician = "A. Tech";
    header.equipment = "Cal 700, SN 4411, due 2027-06";
    header.tags = {{0, "FT-101"}, {1, "PT-102"}};
    header.ranges = {{0, {0, 250, "m3/h"}}, {1, {0, 16, "bar"}}};
    header.startMs = 1797585600000;
    header.endMs = header.startMs + 90000;
    header.leftStartMs = header.startMs + 600000;
    header.leftEndMs = header.leftStartMs + 90000;
    return header;
}


// The README's check: AI0 and AI1 at 0, 50 and 100 % and open, as found and as left.
struct ReadmeCheck {
    LoopCheck found, left;
    ReadmeCheck() : found(Settings()), left(Settings())
    {
        int64_t now = 0;
        CaptureAll(found, now, [](const LoopStep& step) {
            if (step.wireBreak) return 3.5;
            if (step.input == 0 && step.pct == 100) return 19.97;
            return step.input == 1 && step.pct == 50 ? 12.3 : step.expected;
        });
        CaptureAll(left, now, [](const LoopStep& step) { return step.wireBreak ? 3.5 : step.expected + 0.01; });
    }
    static LoopCheckSettings Settings()
    {
        LoopCheckSettings s;
        s.mode = Mode::FourToTwenty;
        s.inputs = {0, 1};
        s.pointsPct = {0, 50, 100};
        return s;
    }
};

inline std::string ReadmeReportHtml()
{
    const ReadmeCheck check;
    return LoopReportHtml(ReadmeHeader(), check.found, &check.left);
}

inline std::string ReadmeRecordJson()
{
    const ReadmeCheck check;
    return LoopRecordJson(ReadmeHeader(), check.found, &check.left);
}

// Four inputs, each at eleven points and open, with long tags and process ranges: the widest
// table the check makes, 48 points.
inline std::string FortyEightPointsHtml()
{
    LoopCheckSettings s;
    s.mode = Mode::FourToTwenty;
    s.pointsPct = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    LoopCheck check(s);
    int64_t now = 0;
    CaptureAll(check, now,
               [](const LoopStep& step) { return step.wireBreak ? 3.5 : step.expected + (step.input == 2 ? 0.09 : 0.01); });
    LoopRecordHeader header = ReadmeHeader();
    header.kind = "initial";
    header.tags = {{0, "FT-1001-A"}, {1, "PT-1002-B"}, {2, "LT-1003-C"}, {3, "TT-1004-D"}};
    header.ranges = {{0, {0, 250, "m3/h"}}, {1, {-1, 16, "bar(g)"}}, {2, {0, 12500, "mm"}}, {3, {-50, 150, "degC"}}};
    return LoopReportHtml(header, check);
}

// The widest record the check makes: a periodic calibration of four inputs at eleven points and
// open, as found (with the drift against the loop's previous record) and as left (with each
// point's adjustment), long tags, process ranges, the second band, failed and adjusted points, a
// panel's module; 96 points.
struct WidestCheck {
    LoopCheck found, left;
    LoopRecordHeader header;
    WidestCheck() : found(Settings()), left(Settings())
    {
        int64_t now = 0;
        CaptureAll(found, now, [](const LoopStep& step) {
            if (step.wireBreak) return step.input == 3 ? 3.7 : 3.5; // AI3 under range: it fails
            return step.expected + (step.input == 2 ? 0.09 : step.input == 1 ? 0.05 : 0.01);
        });
        CaptureAll(left, now, [](const LoopStep& step) {
            if (step.wireBreak) return 3.5;
            return step.expected + (step.input == 1 && step.pct == 100 ? 0.3 : 0.004);
        });
        header = ReadmeHeader();
        header.moduleTag = "AI-PANEL3-WEST-02";
        header.panel = "PANEL3-WEST";
        header.planFile = "panel3-west.csv";
        header.workOrder = "WO-2027-004471";
        header.asset = "=PLANT.NORTH+HALL2-PUMP3";
        header.witness = "B. Witness-Longname";
        header.approver = "C. Approver-Longname";
        header.tags = {{0, "FT-1001-A"}, {1, "PT-1002-B"}, {2, "LT-1003-C"}, {3, "TT-1004-D"}};
        header.ranges = {{0, {0, 250, "m3/h"}}, {1, {-1, 16, "bar(g)"}}, {2, {0, 12500, "mm"}}, {3, {-50, 150, "degC"}}};
        header.previousRecord = "AI-PANEL3-WEST-02-2026.json";
        for (const LoopStep& step : found.Steps())
            if (!step.wireBreak) header.previous.push_back({step.input, step.pct, 0.02});
    }
    static LoopCheckSettings Settings()
    {
        LoopCheckSettings s;
        s.mode = Mode::FourToTwenty;
        s.pointsPct = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
        s.tolerancePct = 0.25;
        s.adjustPct = 0.5;
        return s;
    }
};

inline std::string WidestRecordHtml()
{
    const WidestCheck check;
    return LoopReportHtml(check.header, check.found, &check.left);
}

// Each of the four tags whole (never broken at a hyphen) at least `times` times.
inline void ExpectTagsWhole(const PdfText& text, size_t times)
{
    for (const char* tag : {"FT-1001-A", "PT-1002-B", "LT-1003-C", "TT-1004-D"}) {
        size_t seen = 0;
        for (const PdfWord& w : text.words) seen += w.text == tag;
        EXPECT_GE(seen, times) << tag;
    }
}

// Twelve modules of two loops each; one failed as found and as left, one with other settings.
inline std::string PanelSampleHtml()
{
    std::vector<PanelEntry> entries;
    for (int k = 0; k < 12; ++k) {
        PanelEntry e;
        e.plan.tag = "AI-PANEL3-" + std::to_string(10 + k);
        e.plan.id = 10 + k;
        e.plan.mode = Mode::FourToTwenty;
        e.plan.loops = {{0, "FT-" + std::to_string(100 + k)}, {1, "PT-" + std::to_string(200 + k)}};
        e.state = "as planned";
        e.readBack = "KVT-6150-I20, mode 4-20mA at ID " + std::to_string(10 + k) + ", 19200 baud, parity even";
        e.loopResults = {{0, Verdict::Pass}, {1, k == 3 ? Verdict::Fail : Verdict::Pass}};
        e.record = e.plan.tag + ".json";
        e.check.present = true;
        e.check.header.technician = "A. Tech";
        e.check.header.equipmentDetail = {"Cal 700", "4411", "", "2027-06-30", false};
        e.check.tolerancePct = 0.25;
        e.check.header.startMs = 1797580000000 + k * 600000;
        e.check.lastMs = e.check.header.startMs + 480000;
        entries.push_back(e);
    }
    entries[3].foundResults = {{0, Verdict::Fail}, {1, Verdict::Fail}};
    entries[5].state = "other settings";
    entries[5].readBack = "KVT-6150-I20, mode 0-20mA at ID 15, 9600 baud, parity none";
    PanelReportInfo info;
    info.title = "Panel commissioning";
    info.panel = "PANEL3";
    info.site = "Plant North, hall 2";
    info.project = "P-2026-117";
    info.timeMs = 1797585600000;
    return PanelReportHtml(info, entries);
}

// Every loop's verdict whole, every module's model unbroken, the panel's fields and the
// signature lines there.
inline void ExpectPanelWhole(const PdfText& text)
{
    size_t verdicts = 0, models = 0;
    for (const PdfWord& w : text.words) {
        verdicts += w.text == "pass" || w.text == "fail" || w.text == "fail,";
        models += w.text == "KVT-6150-I20,";
    }
    EXPECT_GE(verdicts, 24u + 2u);
    EXPECT_GE(models, 24u);
    for (const char* field : {"PANEL3", "P-2026-117", "model Cal 700,", "0.250 % of span"})
        EXPECT_GE(Find(text, field), 0) << field;
    for (const char* role : {"Technician", "Witness", "Approver"}) EXPECT_GE(Find(text, role), 0) << role;
}

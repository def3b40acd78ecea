/*
 * Reads the JSON text of a saved loop check back into plain data, tells from its digest whether it
 * still matches what was written, and turns that data into live LoopCheck objects again.
 * ParseLoopRecord is the first step: it notes the seal, fills the header and settings, and has
 * ReadRun take in the as-found run and, if there is one, the as-left run. RebuildLoopChecks works
 * only from the parsed record, deriving the check's settings from its steps and then replaying
 * points and skips. Both return false with a reason in `error`, and their outputs may then be half
 * filled.
 */
#include "LoopRecordFile.h"

#include "Sha256.h"

#include "CalendarDate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

using nlohmann::json;

// The match is exact, and an unknown or missing name becomes Fail, so a result that cannot be read
// never counts as a pass.
PointResult ResultNamed(const std::string& name)
{
    return name == "pass"            ? PointResult::Pass
           : name == "adjust"        ? PointResult::Adjust
           : name == "not decidable" ? PointResult::Undecidable
                                     : PointResult::Fail;
}

// Callers pair this with value(key, json()), which yields null for an absent member. Absent, null
// and non-numeric members thus all give `otherwise`, where value(key, 0.0) would throw on a null.
double NumberOr(const json& value, double otherwise)
{
    return value.is_number() ? value.get<double>() : otherwise;
}

// Appends to `out`, so it needs an empty run. A member of the wrong type read through value()
// throws a json exception, which ParseLoopRecord catches; the cases with a message of their own
// return false.
bool ReadRun(const json& run, SavedLoopRun& out, std::string& error)
{
    if (!run.contains("points") || !run["points"].is_array()) {
        error = "it has no points";
        return false;
    }
    for (const json& p : run["points"]) {
        CapturedPoint point;
        // The parser holds whole numbers from zero up as unsigned, so this test refuses a step of
        // -1 or 2.5 before it can become an index.
        if (!p.is_object() || !p.contains("step") || !p["step"].is_number_unsigned() || !p.contains("input") ||
            !p["input"].is_number_integer() || !p.contains("reading") || !p["reading"].is_number()) {
            error = "a point without its step, input or reading";
            return false;
        }
        // The index counts through the whole run, not within one input; RebuildLoopChecks relies
        // on that when it takes it modulo the steps per input.
        point.index = p["step"].get<size_t>();
        point.step.input = p["input"].get<int>();
        point.step.wireBreak = p.value("wire_break", false);
        point.step.pct = NumberOr(p.value("point_pct", json()), 0);
        point.step.expected = NumberOr(p.value("expected", json()), 0);
        point.reading = p["reading"].get<double>();
        // Without a recorded minimum or maximum the reading stands for both, which gives a spread
        // of zero rather than a range reaching down to 0.
        point.min = NumberOr(p.value("min", json()), point.reading);
        point.max = NumberOr(p.value("max", json()), point.reading);
        point.samples = static_cast<size_t>(NumberOr(p.value("samples", json()), 0));
        // The flag keeps a point with no standard deviation apart from one whose deviation was
        // measured as 0.
        point.hasStdDev = p.contains("stddev") && p["stddev"].is_number();
        point.stdDev = point.hasStdDev ? p["stddev"].get<double>() : 0;
        if (p.contains("hmi_reading") && p["hmi_reading"].is_number()) {
            point.hasControlSystem = true;
            point.controlSystemReading = p["hmi_reading"].get<double>();
            point.controlSystemErrorPct = NumberOr(p.value("hmi_error_pct", json()), 0);
            point.controlSystemResult = ResultNamed(p.value("hmi_result", std::string()));
        }
        point.errorPct = NumberOr(p.value("error_pct", json()), 0);
        point.result = ResultNamed(p.value("result", std::string()));
        // The type is tested first because value() with a string default throws on null; a null
        // remark reads as an empty one.
        point.remark = p.contains("remark") && p["remark"].is_string() ? p["remark"].get<std::string>() : std::string();
        if (!ParseIsoUtcMs(p.value("time", std::string()), point.timeMs)) {
            error = "a point without its time";
            return false;
        }
        out.points.push_back(point);
    }
    if (run.contains("skipped") && run["skipped"].is_array())
        for (const json& k : run["skipped"]) {
            // `skipped` and `skippedSteps` are parallel: entry k of one belongs to entry k of the
            // other, and RebuildLoopChecks indexes both with the same k. Push to both or to
            // neither.
            LoopStep step;
            step.input = k.value("input", 0);
            step.wireBreak = k.value("wire_break", false);
            step.pct = NumberOr(k.value("point_pct", json()), 0);
            out.skipped.push_back(step);
            out.skippedSteps.push_back(k.value("step", size_t{0}));
        }
    out.nextStep = static_cast<size_t>(NumberOr(run.value("next_step", json()), 0));
    out.result = run.value("result", std::string());
    return true;
}

} // namespace

// Takes exactly the form 2027-03-31T08:15:00.250Z and leaves `ms` untouched when it returns false.
bool ParseIsoUtcMs(const std::string& text, int64_t& ms)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, milli = 0, used = 0;
    // %n is not counted in sscanf's result, hence 7 for seven numbers. `used` stays 0 if the
    // closing Z is not reached and falls short of the length if text follows it, so both are
    // refused. A second of 60 is let through for a leap second.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &y, &mo, &d, &h, &mi, &s, &milli, &used) != 7 ||
        static_cast<size_t>(used) != text.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return false;
    // Days, hours and minutes are gathered into minutes first. With a day count of 1 and the time
    // 00:01:01.500, that is 1441 minutes, or 86460000, plus 1500: 86461500 ms.
    ms = ((DaysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60000 + s * 1000 + milli;
    return true;
}

const char* RecordSealText(RecordSeal seal)
{
    switch (seal) {
    case RecordSeal::Sealed: return "sealed";
    case RecordSeal::Altered: return "altered after it was written";
    case RecordSeal::NotSealed: return "not sealed";
    }
    return "not sealed";
}

namespace {

// Takes the document by value, so that removing the digest leaves the caller's copy whole. The
// digest cannot cover itself, and erasing an absent one does nothing, so the result is the same
// before and after the digest is added.
std::string DigestOfContent(json doc)
{
    doc.erase("digest");
    // nlohmann's objects keep their keys in order, and dump() writes no white space and each
    // number the shortest way that reads back the same, whatever the locale.
    return Sha256Hex(doc.dump());
}

} // namespace

// Hashes the parsed content, not the bytes of the text: new indentation or another order of keys
// gives the same digest, a changed value another. Text that is not a JSON object gives an empty
// string.
std::string RecordDigestOf(const std::string& text)
{
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::string();
    return DigestOfContent(doc);
}

// No digest at all means NotSealed; one that is present but not a string, or does not match, means
// Altered. `held` may be null; otherwise it receives the digest as written, even when it does not
// match, and is empty if there was none to read.
RecordSeal SealOf(const std::string& text, std::string* held)
{
    if (held) held->clear();
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("digest")) return RecordSeal::NotSealed;
    if (!doc["digest"].is_string()) return RecordSeal::Altered;
    const std::string digest = doc["digest"].get<std::string>();
    if (held) *held = digest;
    return digest == DigestOfContent(doc) ? RecordSeal::Sealed : RecordSeal::Altered;
}

// Needs a fresh record: inputs, previous points and run points are appended, and members absent
// from the text keep the value they had. An altered seal does not make it fail, so the caller has
// to look at `record.seal`.
bool ParseLoopRecord(const std::string& text, SavedLoopRecord& record, std::string& error)
{
    record.seal = SealOf(text, &record.digest);
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "it is not JSON";
        return false;
    }
    // A record of the first schema is read as the periodic calibration it was made as (an
    // as-found run, then perhaps an as-left one), and written back in the present schema.
    const std::string schema = doc.value("schema", std::string());
    if (schema != "velmor-loop-check/1" && schema != "velmor-loop-check/2" && schema != "velmor-loop-check/3") {
        error = "it is not a loop check record (schema velmor-loop-check/3, /2 or /1)";
        return false;
    }
    record.schema = schema;
    try {
        const json& module = doc.at("module");
        LoopRecordHeader& h = record.header;
        h.port = module.value("port", std::string());
        h.id = module.value("id", 0);
        h.baud = module.value("baud", 0u);
        const std::string parity = module.value("parity", std::string("none"));
        h.parity = parity == "odd" ? 'O' : parity == "even" ? 'E' : 'N';
        record.model = module.value("model", std::string());
        record.mode = module["mode"].is_string() ? module["mode"].get<std::string>() : std::string();
        h.moduleTag = module.contains("tag") && module["tag"].is_string() ? module["tag"].get<std::string>() : std::string();
        if (doc.contains("panel") && doc["panel"].is_object()) {
            h.panel = doc["panel"].value("name", std::string());
            h.planFile = doc["panel"].value("plan", std::string());
        }
        h.technician = doc.value("technician", std::string());
        // In schema 1 the equipment is a plain string; from schema 2 on it is an object, and at()
        // makes a record without it fail.
        if (schema == "velmor-loop-check/1") {
            h.kind = "periodic";
            h.equipment = doc.value("equipment", std::string());
        } else {
            h.kind = doc.value("kind", std::string("initial")) == "periodic" ? "periodic" : "initial";
            h.workOrder = doc.value("work_order", std::string());
            h.asset = doc.value("asset", std::string());
            h.witness = doc.value("witness", std::string());
            h.approver = doc.value("approver", std::string());
            const json& e = doc.at("equipment");
            h.equipment = e.value("text", std::string());
            h.equipmentDetail.model = e.value("model", std::string());
            h.equipmentDetail.serial = e.value("serial", std::string());
            h.equipmentDetail.certificate = e.value("certificate", std::string());
            h.equipmentDetail.due = e["due"].is_string() ? e["due"].get<std::string>() : std::string();
            h.equipmentDetail.overdueAllowed = e.value("overdue_allowed", false);
            if (doc.contains("previous") && doc["previous"].is_object()) {
                const json& previous = doc["previous"];
                h.previousRecord = previous.value("record", std::string());
                for (const json& p : previous.at("points"))
                    h.previous.push_back({p.at("input").get<int>(), p.at("point_pct").get<double>(),
                                          p.at("error_pct").get<double>()});
            }
        }
        h.remarks = doc.value("remarks", std::string());
        // The results are ignored on purpose of tolerance: a missing or unreadable start or end
        // leaves the header's time as it was, 0 in a fresh one, whereas a point without its time
        // is refused.
        ParseIsoUtcMs(doc.value("start", std::string()), h.startMs);
        ParseIsoUtcMs(doc.value("end", std::string()), h.endMs);
        record.steps = doc.value("steps", size_t{0});
        record.tolerancePct = NumberOr(doc.value("tolerance_pct", json()), 0);
        record.adjustPct = NumberOr(doc.value("adjust_pct", json()), 0);
        record.settleSeconds = NumberOr(doc.value("settle_s", json()), 0);
        if (!ParseDecisionRule(doc.value("decision_rule", std::string("simple")), record.rule))
            record.rule = DecisionRule::Simple;
        record.equipmentAccuracy = doc.contains("equipment_accuracy") && doc["equipment_accuracy"].is_string()
                                       ? doc["equipment_accuracy"].get<std::string>()
                                       : std::string();
        record.hysteresisLimitPct = NumberOr(doc.value("hysteresis_limit_pct", json()), 0);
        // The flag says whether the control system's readings were part of the check; without a
        // numeric tolerance the value is -1, so that 0 remains a tolerance one can set.
        record.controlSystem = doc.contains("hmi_tolerance_pct") && doc["hmi_tolerance_pct"].is_number();
        record.controlSystemTolerancePct = NumberOr(doc.value("hmi_tolerance_pct", json()), -1);
        for (const json& input : doc.at("inputs")) {
            const int n = input.value("input", -1);
            record.inputs.push_back(n);
            if (const std::string tag = input.value("tag", std::string()); !tag.empty()) h.tags[n] = tag;
            if (input.contains("process") && input["process"].is_object()) {
                const json& p = input["process"];
                h.ranges[n] = {p.value("low", 0.0), p.value("high", 100.0), p.value("unit", std::string())};
            }
        }
        // The as-found run has its points and skipped steps at the top level of the document, but
        // its result under another name. The copy puts that result where ReadRun looks, so one
        // reader serves both runs.
        json found = doc;
        found["result"] = doc.value("as_found_result", std::string());
        if (!ReadRun(found, record.asFound, error)) return false;
        if (doc.contains("as_left") && doc["as_left"].is_object()) {
            const json& left = doc["as_left"];
            record.hasAsLeft = true;
            ParseIsoUtcMs(left.value("start", std::string()), h.leftStartMs);
            ParseIsoUtcMs(left.value("end", std::string()), h.leftEndMs);
            if (!ReadRun(left, record.asLeft, error)) return false;
        }
    } catch (const json::exception&) {
        // Reached from at() on a missing member and from value() or get() on a wrong type,
        // including those thrown inside ReadRun.
        error = "a member of the record is missing or of the wrong kind";
        return false;
    }
    return true;
}

bool RebuildLoopChecks(const SavedLoopRecord& record, std::unique_ptr<LoopCheck>& asFound,
                       std::unique_ptr<LoopCheck>& asLeft, std::string& error)
{
    LoopCheckSettings s;
    // The model is settled before the mode and the accuracy, since ModeOf takes it and the
    // accuracy is parsed in the unit of its span. An unknown name falls back to a default rather
    // than failing.
    if (!ParseModelName(record.model, s.model)) s.model = Model::I20;
    if (!ParseModeText(record.mode, s.mode)) s.mode = Mode::ZeroToTwenty;
    s.mode = ModeOf(s.model, s.mode);
    s.inputs = record.inputs;
    s.tolerancePct = record.tolerancePct;
    s.adjustPct = record.adjustPct;
    s.settleMs = static_cast<int64_t>(record.settleSeconds * 1000);
    if (!record.equipmentAccuracy.empty()) {
        std::string why;
        if (!ParseEquipmentAccuracy(record.equipmentAccuracy, SpecOf(s.model).unit, s.accuracy, why)) {
            error = "its equipment accuracy: " + why;
            return false;
        }
    }
    // The recorded decision rule is kept only when an equipment accuracy is given; without one the
    // check is rebuilt with the simple rule.
    s.rule = s.accuracy.Given() ? record.rule : DecisionRule::Simple;
    s.hysteresisLimitPct = record.hysteresisLimitPct;
    s.controlSystem = record.controlSystem;
    s.controlSystemTolerancePct = record.controlSystemTolerancePct;
    // The tests run in this order to keep the modulo from dividing by zero, and a step count of 0
    // would make `each` 0 below. Three inputs with 18 steps give 6 each; 20 steps are refused.
    if (s.inputs.empty() || record.steps == 0 || record.steps % s.inputs.size() != 0) {
        error = "the record does not say its inputs and steps";
        return false;
    }
    // Each input has the same steps in the same order: a step's place in its input's steps is
    // its index modulo their count, and any input's point or skipped step there says what it is.
    const size_t each = record.steps / s.inputs.size();
    std::vector<int> known(each, 0); // 0 unknown, 1 a point, 2 the wire-break step
    std::vector<double> pct(each, 0);
    // With 6 steps each, index 14 is place 2 of the third input, and it teaches the same place for
    // the other inputs. If several steps share a place, the last one read stands.
    const auto learn = [&](size_t index, const LoopStep& step) {
        known[index % each] = step.wireBreak ? 2 : 1;
        pct[index % each] = step.pct;
    };
    // Both runs are read, so a place missing from one can still be learnt from the other.
    for (const SavedLoopRun* run : {&record.asFound, &record.asLeft}) {
        for (const CapturedPoint& p : run->points) learn(p.index, p.step);
        for (size_t k = 0; k < run->skipped.size(); ++k) learn(run->skippedSteps[k], run->skipped[k]);
    }
    s.pointsPct.clear();
    s.wireBreak = false;
    for (size_t k = 0; k < each; ++k) {
        if (known[k] == 0) {
            error = "it does not say every step (a check cut short): its report comes from velmor loopcheck --record-html";
            return false;
        }
        // A wire-break step is accepted only as an input's last. Elsewhere it adds neither a point
        // nor the flag, so the settings come out with fewer steps than the record, which the size
        // test in `rebuild` compares.
        if (known[k] == 2) s.wireBreak = k + 1 == each;
        else s.pointsPct.push_back(pct[k]);
    }
    // Points go in first, then the skips in ascending order, because Skip acts on the current step
    // alone. A recorded skip whose index is not the current step when its turn comes is passed
    // over.
    const auto rebuild = [&](const SavedLoopRun& saved, std::unique_ptr<LoopCheck>& run) {
        run = std::make_unique<LoopCheck>(s);
        if (run->Steps().size() != record.steps || !run->Resume(saved.points)) return false;
        std::vector<size_t> skipped = saved.skippedSteps;
        std::sort(skipped.begin(), skipped.end());
        for (const size_t index : skipped)
            if (!run->Done() && run->CurrentIndex() == index) run->Skip();
        return true;
    };
    if (!rebuild(record.asFound, asFound) || (record.hasAsLeft && !rebuild(record.asLeft, asLeft))) {
        error = "its points are not the steps of one check";
        return false;
    }
    // Drops a check the caller's pointer may still hold from earlier, so a null `asLeft` reliably
    // means that the record has no as-left run.
    if (!record.hasAsLeft) asLeft.reset();
    return true;
}

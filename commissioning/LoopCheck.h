#pragma once
// A loop check of one module: chosen inputs, each proven at chosen test points of its mode's
// span (0~20mA: 0..20 mA, 4~20mA: 4..20 mA, V10: 0..10 V) with a calibrator on the loop. The
// shared model of the check; the dialog's window and velmor only present it and feed it polls.
// Pure code on plain values and times (milliseconds), no I/O.
//
// A point's reading is the mean of the samples taken while the input is stable: the spread
// (max - min) of the run of samples stays within a band for the settle time. A read that fails
// ends every input's run: nothing is ever captured from values older than the failure. Nor
// from values older than the step: each step's run begins when it is asked. A
// stable reading is captured by the user, or automatically when the technician's signal was
// seen to arrive: after the step was asked the input was first away from the point (beyond the
// adjust band, 5 % of the span without one, or a read failed) and then settled nearer to the
// point asked than to any other point of the check and any quarter of the span. A reading
// already at the point when the step is asked (a live transmitter sitting there, a calibrator
// left from before) is taken only when the user confirms it; a calibrator still moving, or not
// set yet, is not captured; a stable reading 0.3 mA off is, and fails. Each point's error is in % of the span; within the
// tolerance it passes, within the second band (when one is given) it passes with a note to
// adjust, beyond both it fails. In the 4~20mA mode each input can end with a wire-break step:
// the loop opened, a stable reading of at most 3.6 mA (NE 43's failure low) passes it; a live
// signal under range (3.6..3.8 mA) does not.
//
// Only what was proven passes: an input with a step skipped or never reached is incomplete,
// whatever its captured points say, and a check resumed from a record asks again every step
// that has no reading there, and judges every point anew under its own settings.
//
// With the calibrator's accuracy given, each point has its expanded uncertainty U
// (Uncertainty.h). The decision rule (ILAC G8:09/2019) is simple acceptance (within the
// tolerance passes) or a guard band w = U: a point passes within T - U, fails beyond T + U, and
// between the two is not decidable, never a pass (the second band is guarded the same way). With
// the way down, each input's hysteresis is the largest difference between its readings up and
// down at one point, and a limit fails an input above it. With the control system asked, each
// span point also has what the control system showed, judged in % of the loop's process range,
// and an input passes only when both pass.

#include "InputUnits.h"
#include "SignalBands.h"
#include "LoopSpan.h"
#include "Uncertainty.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// How a point's error is judged against its band (ILAC G8:09/2019): simple acceptance, or a
// guard band of the point's expanded uncertainty.
enum class DecisionRule { Simple, GuardBand };
const char* DecisionRuleName(DecisionRule rule); // "simple", "guard-band"
bool ParseDecisionRule(const std::string& text, DecisionRule& rule);

struct LoopCheckSettings {
    Model model = Model::I20;
    Mode mode = Mode::ZeroToTwenty;
    std::vector<int> inputs = {0, 1, 2, 3};
    std::vector<double> pointsPct = {0, 25, 50, 75, 100}; // up the span, in this order
    bool down = false;              // then back down (hysteresis): the points again, reversed
    double tolerancePct = 0.25;     // of the span
    double adjustPct = 0;           // a second, wider band; 0: none
    double bandPct = -1;            // the stability band, % of span; below 0: half the tolerance
    int64_t settleMs = 2000;        // how long a reading stays within the band to be stable
    bool wireBreak = true;          // a wire-break step per input (4~20mA mode only)
    EquipmentAccuracy accuracy;     // the calibrator's (k = 2); none: no uncertainty
    DecisionRule rule = DecisionRule::Simple; // a guard band needs `accuracy`
    double hysteresisLimitPct = 0;  // with `down`: an input above it fails; 0: none
    bool controlSystem = false;     // each span point also asks what the control system shows
    double controlSystemTolerancePct = -1; // of the process range; below 0: the tolerance
    // The control system's band: its own, else the tolerance.
    double ControlSystemTolerance() const { return controlSystemTolerancePct >= 0 ? controlSystemTolerancePct : tolerancePct; }
};

enum class PointResult { Pass, Adjust, Fail, Undecidable };
const char* PointResultName(PointResult r); // "pass", "adjust", "fail", "not decidable"

// One step of the check: an input at a point of its span, or its wire-break test.
struct LoopStep {
    int input = 0;
    double pct = 0;         // the point, % of the span
    double expected = 0;    // in the span's unit
    bool wireBreak = false; // the loop opened: a reading of at most 3.6 mA is asked
};

struct CapturedPoint {
    size_t index = 0; // of the step in Steps()
    LoopStep step;
    int64_t timeMs = 0;  // when it was captured
    double reading = 0;  // mean of the stable run
    double min = 0, max = 0;
    size_t samples = 0;
    double stdDev = 0;   // of the samples; a record of an older schema has none
    bool hasStdDev = false;
    double errorPct = 0; // (reading - expected) / span x 100; 0 for a wire-break step
    PointResult result = PointResult::Fail;
    std::string remark;  // the technician's, for this point (a deficiency, its punch-list entry)
    bool hasUncertainty = false; // the calibrator's accuracy was given
    PointUncertainty uncertainty;
    // What the control system showed at this point, in the loop's process unit, its error in %
    // of the process range and its verdict.
    bool hasControlSystem = false;
    double controlSystemReading = 0, controlSystemErrorPct = 0;
    PointResult controlSystemResult = PointResult::Fail;
};

// What a captured reading's signal band says beside its verdict, empty when nothing: "failure
// high" for a span point read at 21 mA or more, "under range, not an open loop" for a
// wire-break step read at 3.7 mA.
std::string ReadingNote(const CapturedPoint& point, Model model, Mode mode);
// The wire-break step as it is asked: "open the loop (a reading of at most 3.6 mA)".
const char* OpenLoopAsk();

// The run of samples of one input that has stayed within the band.
class StableRun {
public:
    void Add(int64_t ms, double value, double band);
    void Clear() { m_samples.clear(); }
    bool Empty() const { return m_samples.empty(); }
    // Whether the run has lasted `settleMs` (its first sample that long before its last).
    bool LastedFor(int64_t settleMs) const;
    double Mean() const;
    double Min() const;
    double Max() const;
    double StdDev() const; // the samples' (n - 1); 0 for fewer than two
    size_t Count() const { return m_samples.size(); }

private:
    struct Sample {
        int64_t ms;
        double value;
    };
    std::deque<Sample> m_samples;
};

class LoopCheck {
public:
    explicit LoopCheck(LoopCheckSettings settings);

    const LoopCheckSettings& Settings() const { return m_settings; }
    const LoopSpan& Span() const { return m_span; }
    const std::vector<LoopStep>& Steps() const { return m_steps; }
    // The step asked now; Done() when every step was captured or skipped.
    bool Done() const { return m_current >= m_steps.size(); }
    // Every step captured (none skipped, none left).
    bool Complete() const { return m_captured.size() == m_steps.size(); }
    // Whether step `index` has a captured point.
    bool IsCaptured(size_t index) const { return index < m_isCaptured.size() && m_isCaptured[index]; }
    // The steps left without a reading by Skip, in the order they were skipped.
    std::vector<size_t> Skipped() const;
    const LoopStep& Current() const { return m_steps[m_current]; }
    size_t CurrentIndex() const { return m_current; }

    // A poll of the four inputs (raw registers) at `ms`, or one that failed (no answer, check
    // failure): the latter ends every run.
    void Sample(int64_t ms, const std::array<uint16_t, 4>& raw);
    void Failed();
    // The live value of an input (its last sample), and whether it has one since the last failure.
    double Live(int input) const { return m_live[static_cast<size_t>(input)]; }
    bool HasLive(int input) const { return !m_runs[static_cast<size_t>(input)].Empty(); }

    // Whether the current step's input is stable now, and whether an automatic capture would
    // take it (stable, and nearer to this step's point than to any other point of the span).
    bool Stable() const;
    bool WouldAutoCapture() const;
    // Stable at the point asked, but never away from it since the step was asked: nothing shows
    // the technician's signal brought it there, so only a capture by hand takes it.
    bool AlreadyAtPoint() const;
    // In the 4~20mA mode, whether the current span point's input reads below the span (under
    // range or an open loop): such a reading is never captured automatically.
    bool LooksOpen() const;
    // Whether a reading far from the current point (beyond the adjust band, or 5 % of the span
    // without one) would be captured: a capture by hand asks to confirm it.
    bool FarFromPoint() const;
    // Captures the current step from its input's stable run and moves on; false (nothing
    // captured) when the input is not stable.
    bool Capture(int64_t ms);
    // Leaves the current step without a reading and moves on.
    void Skip();
    // The technician's remark on the point captured last (a deficiency, its punch-list entry);
    // false when nothing is captured.
    bool Remark(const std::string& text);
    // What the control system shows for the point captured last, in the loop's process unit on
    // its range `low`..`high`: its error and verdict. False when nothing is captured, the point
    // is a wire-break step, or the range is empty.
    bool ControlSystemShows(double value, double low, double high);
    // Whether the point captured last waits for what the control system shows.
    bool AwaitsControlSystem() const;
    // Takes the last captured (or skipped) step back, to be asked again.
    void Repeat();
    // Goes on from points captured before (a record of a check cut short): each point's step
    // counts as captured, with its error and verdict worked out again from its reading under
    // this check's settings (never taken from the record), and the check asks every step
    // without a point, in order. False, with nothing taken, when a point is not a step of this
    // check (the record is of another check) or a step has two points.
    bool Resume(const std::vector<CapturedPoint>& points);

    const std::vector<CapturedPoint>& Captured() const { return m_captured; }
    // Every captured step of `input` passed (or asks to adjust), and none failed; an input with
    // nothing captured has no verdict yet (false).
    bool InputPassed(int input) const;
    // The input's hysteresis: the largest difference between its readings up and down at one
    // point, in % of the span; false without a point read both ways.
    bool HysteresisPct(int input, double& pct) const;
    // Whether its hysteresis is beyond the limit (none: never).
    bool HysteresisFails(int input) const;
    bool AllPassed() const;

private:
    PointResult Judge(double errorPct, double uncertaintyPct) const;
    bool BelowSpan(double value) const;
    // The point's error and verdict from its reading and its step's expected value.
    void Assess(CapturedPoint& point) const;
    // Moves to the next step without a point and starts its runs afresh.
    void NextStepAsked();
    double NearestPointPct(double value) const;
    // Whether `value` on the current step's input is away from the step's point.
    bool AwayFromPoint(double value) const;
    // Stable and near the current step's point (or below the span for a wire-break step).
    bool SettledAtPoint() const;

    LoopCheckSettings m_settings;
    LoopSpan m_span;
    double m_band = 0;
    std::vector<LoopStep> m_steps;
    size_t m_current = 0;
    // The steps left so far, in order, and whether each was captured (else skipped): Repeat
    // takes the last one back.
    std::vector<std::pair<size_t, bool>> m_done;
    std::vector<CapturedPoint> m_captured;
    std::vector<bool> m_isCaptured; // by step
    std::array<StableRun, 4> m_runs;
    std::array<double, 4> m_live{};
    bool m_wasAway = false; // the current step's input was away from its point since it was asked
};

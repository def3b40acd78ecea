#include "LoopCheck.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Comparisons of errors with tolerances forgive the last bits of a double.
constexpr double kSlack = 1e-9;
// A sample's time is when its reply came, which wanders by some milliseconds from poll to poll:
// a run of samples polled for the settle time may span a little less. Without this, a settle
// time that is a whole number of polls is met one poll late at random.
constexpr int64_t kTimeSlackMs = 20;

} // namespace

LoopSpan SpanOf(Model model, Mode mode)
{
    const SignalLimits limits = SpanLimits(model, mode);
    return {limits.low, limits.high, SpecOf(model).unit};
}

const char* PointResultName(PointResult r)
{
    switch (r) {
    case PointResult::Pass: return "pass";
    case PointResult::Adjust: return "adjust";
    case PointResult::Fail: return "fail";
    case PointResult::Undecidable: return "not decidable";
    }
    return "fail";
}

const char* DecisionRuleName(DecisionRule rule)
{
    return rule == DecisionRule::GuardBand ? "guard-band" : "simple";
}

bool ParseDecisionRule(const std::string& text, DecisionRule& rule)
{
    if (text == "simple") rule = DecisionRule::Simple;
    else if (text == "guard-band") rule = DecisionRule::GuardBand;
    else return false;
    return true;
}

void StableRun::Add(int64_t ms, double value, double band)
{
    m_samples.push_back({ms, value});
    // The oldest samples go until the run's spread is within the band again.
    while (m_samples.size() > 1 && Max() - Min() > band + kSlack) m_samples.pop_front();
}

bool StableRun::LastedFor(int64_t settleMs) const
{
    return !m_samples.empty() && m_samples.back().ms - m_samples.front().ms >= settleMs;
}

double StableRun::Mean() const
{
    double sum = 0;
    for (const Sample& s : m_samples) sum += s.value;
    return m_samples.empty() ? 0 : sum / static_cast<double>(m_samples.size());
}

double StableRun::Min() const
{
    double low = m_samples.empty() ? 0 : m_samples.front().value;
    for (const Sample& s : m_samples) low = std::min(low, s.value);
    return low;
}

double StableRun::StdDev() const
{
    if (m_samples.size() < 2) return 0;
    const double mean = Mean();
    double sum = 0;
    for (const Sample& s : m_samples) sum += (s.value - mean) * (s.value - mean);
    return std::sqrt(sum / static_cast<double>(m_samples.size() - 1));
}

double StableRun::Max() const
{
    double high = m_samples.empty() ? 0 : m_samples.front().value;
    for (const Sample& s : m_samples) high = std::max(high, s.value);
    return high;
}

LoopCheck::LoopCheck(LoopCheckSettings settings) : m_settings(std::move(settings))
{
    m_span = SpanOf(m_settings.model, m_settings.mode);
    const double bandPct = m_settings.bandPct >= 0 ? m_settings.bandPct : m_settings.tolerancePct / 2;
    m_band = bandPct / 100 * m_span.Width();
    std::vector<double> points = m_settings.pointsPct;
    if (m_settings.down) points.insert(points.end(), m_settings.pointsPct.rbegin(), m_settings.pointsPct.rend());
    const bool wireBreak = m_settings.wireBreak && HasSignalBands(m_settings.model, m_settings.mode);
    for (const int input : m_settings.inputs) {
        if (input < 0 || input > 3) continue;
        for (const double pct : points) {
            LoopStep step;
            step.input = input;
            step.pct = pct;
            step.expected = m_span.At(pct);
            m_steps.push_back(step);
        }
        if (wireBreak) {
            LoopStep step;
            step.input = input;
            step.expected = kFailureLowAtMostMa;
            step.wireBreak = true;
            m_steps.push_back(step);
        }
    }
    m_isCaptured.assign(m_steps.size(), false);
}

std::vector<size_t> LoopCheck::Skipped() const
{
    std::vector<size_t> skipped;
    for (const auto& [step, captured] : m_done)
        if (!captured) skipped.push_back(step);
    return skipped;
}

void LoopCheck::Sample(int64_t ms, const std::array<uint16_t, 4>& raw)
{
    for (size_t k = 0; k < raw.size(); ++k) {
        const double value = ToEngineering(m_settings.model, m_settings.mode, raw[k]).value;
        m_live[k] = value;
        m_runs[k].Add(ms, value, m_band);
    }
    if (!Done()) {
        const size_t input = static_cast<size_t>(Current().input);
        if (AwayFromPoint(m_live[input])) m_wasAway = true;
    }
}

void LoopCheck::Failed()
{
    for (StableRun& run : m_runs) run.Clear();
    // A failed read is a break in the signal too: the leads moved, the loop opened.
    m_wasAway = true;
}

bool LoopCheck::AwayFromPoint(double value) const
{
    if (Current().wireBreak) return FourToTwentyBand(value) != RangeMark::FailureLow;
    const double limitPct = m_settings.adjustPct > 0 ? m_settings.adjustPct : 5;
    return BelowSpan(value) || std::fabs(m_span.ErrorPct(value, Current().expected)) > limitPct + kSlack;
}

bool LoopCheck::Stable() const
{
    return !Done() && m_runs[static_cast<size_t>(Current().input)].LastedFor(m_settings.settleMs - kTimeSlackMs);
}

double LoopCheck::NearestPointPct(double value) const
{
    // The check's points and the span's quarters: with few points asked, a reading that sits
    // at another quarter (the calibrator not set yet) is not taken for the point asked.
    std::vector<double> points = m_settings.pointsPct;
    points.insert(points.end(), {0, 25, 50, 75, 100});
    double best = points.front();
    for (const double pct : points) {
        const double expected = m_span.At(pct);
        const double bestExpected = m_span.At(best);
        if (std::fabs(value - expected) < std::fabs(value - bestExpected)) best = pct;
    }
    return best;
}

bool LoopCheck::BelowSpan(double value) const
{
    if (!HasSignalBands(m_settings.model, m_settings.mode)) return false;
    const RangeMark mark = FourToTwentyBand(value);
    return mark == RangeMark::UnderRange || mark == RangeMark::FailureLow;
}

bool LoopCheck::LooksOpen() const
{
    if (Done() || Current().wireBreak) return false;
    const int input = Current().input;
    return HasLive(input) && BelowSpan(Live(input));
}

bool LoopCheck::FarFromPoint() const
{
    if (!Stable() || Current().wireBreak) return false;
    return AwayFromPoint(m_runs[static_cast<size_t>(Current().input)].Mean());
}

bool LoopCheck::WouldAutoCapture() const
{
    return m_wasAway && SettledAtPoint();
}

bool LoopCheck::AlreadyAtPoint() const
{
    return !m_wasAway && SettledAtPoint();
}

bool LoopCheck::SettledAtPoint() const
{
    if (!Stable()) return false;
    const StableRun& run = m_runs[static_cast<size_t>(Current().input)];
    // An opened loop sits still below the span: taken, and judged there (a live signal under
    // range fails the step instead of leaving it waiting).
    if (Current().wireBreak) return BelowSpan(run.Mean());
    // An open loop (the technician moving the leads, the loop left open from the step before)
    // sits still below the span: it is never a reading of a span point.
    if (BelowSpan(run.Mean())) return false;
    return NearestPointPct(run.Mean()) == Current().pct;
}

PointResult LoopCheck::Judge(double errorPct, double uncertaintyPct) const
{
    const double size = std::fabs(errorPct);
    // Simple acceptance: within a band is inside it. A guard band of U (ILAC G8): inside within
    // the band less U, outside beyond the band and U, and between the two nothing is decided.
    const double guard = m_settings.rule == DecisionRule::GuardBand ? uncertaintyPct : 0;
    const auto against = [&](double band) {
        if (size <= band - guard + kSlack) return 1;  // inside
        if (size > band + guard + kSlack) return -1;  // outside
        return 0;
    };
    const int tolerance = against(m_settings.tolerancePct);
    if (tolerance > 0) return PointResult::Pass;
    if (tolerance == 0) return PointResult::Undecidable;
    if (m_settings.adjustPct > 0) {
        const int adjust = against(m_settings.adjustPct);
        if (adjust > 0) return PointResult::Adjust;
        if (adjust == 0) return PointResult::Undecidable;
    }
    return PointResult::Fail;
}

bool LoopCheck::Capture(int64_t ms)
{
    if (!Stable()) return false;
    const StableRun& run = m_runs[static_cast<size_t>(Current().input)];
    CapturedPoint point;
    point.index = m_current;
    point.step = Current();
    point.timeMs = ms;
    point.reading = run.Mean();
    point.min = run.Min();
    point.max = run.Max();
    point.samples = run.Count();
    point.stdDev = run.StdDev();
    point.hasStdDev = true;
    Assess(point);
    m_captured.push_back(point);
    m_isCaptured[m_current] = true;
    m_done.push_back({m_current++, true});
    NextStepAsked();
    return true;
}

void LoopCheck::Assess(CapturedPoint& point) const
{
    // The record keeps readings to the micro-unit; the verdict is the one that reading gives,
    // so a record read back is judged exactly as it was written.
    point.reading = RoundedReading(point.reading);
    point.min = RoundedReading(point.min);
    point.max = RoundedReading(point.max);
    point.hasUncertainty = m_settings.accuracy.Given() && !point.step.wireBreak;
    point.uncertainty = {};
    if (point.hasUncertainty)
        point.uncertainty = UncertaintyOf(m_settings.accuracy, point.step.expected,
                                          {point.min, point.max, point.stdDev, point.hasStdDev, point.samples},
                                          m_settings.model, m_settings.mode, m_span, m_settings.tolerancePct);
    if (point.step.wireBreak) {
        point.errorPct = 0;
        // Only a failed-low signal is an open loop: 3.7 mA is a live transmitter under range.
        point.result = FourToTwentyBand(point.reading) == RangeMark::FailureLow ? PointResult::Pass : PointResult::Fail;
    } else {
        point.errorPct = m_span.ErrorPct(point.reading, point.step.expected);
        point.result = Judge(point.errorPct, point.uncertainty.expandedPct);
    }
    if (point.hasControlSystem) {
        point.controlSystemResult = std::fabs(point.controlSystemErrorPct) <= m_settings.ControlSystemTolerance() + kSlack
                                        ? PointResult::Pass
                                        : PointResult::Fail;
    }
}

bool LoopCheck::ControlSystemShows(double value, double low, double high)
{
    if (m_captured.empty() || m_captured.back().step.wireBreak || !(high != low) || !std::isfinite(value)) return false;
    CapturedPoint& point = m_captured.back();
    const LoopSpan process{low, high};
    point.hasControlSystem = true;
    point.controlSystemReading = value;
    point.controlSystemErrorPct = process.ErrorPct(value, process.At(point.step.pct));
    Assess(point);
    return true;
}

bool LoopCheck::AwaitsControlSystem() const
{
    return m_settings.controlSystem && !m_captured.empty() && !m_captured.back().step.wireBreak &&
           !m_captured.back().hasControlSystem;
}

void LoopCheck::NextStepAsked()
{
    while (m_current < m_steps.size() && m_isCaptured[m_current]) ++m_current;
    // A step is taken only from samples after it was asked: an input that sat still before
    // (a loop left open, a calibrator not set yet) must not be captured for the step at once.
    for (StableRun& run : m_runs) run.Clear();
    m_wasAway = false;
}

bool LoopCheck::Remark(const std::string& text)
{
    if (m_captured.empty()) return false;
    m_captured.back().remark = text;
    return true;
}

void LoopCheck::Skip()
{
    if (Done()) return;
    m_done.push_back({m_current++, false});
    NextStepAsked();
}

void LoopCheck::Repeat()
{
    if (m_done.empty()) return;
    const auto [step, captured] = m_done.back();
    m_done.pop_back();
    if (captured) {
        m_captured.pop_back();
        m_isCaptured[step] = false;
    }
    m_current = step;
    NextStepAsked();
}

bool LoopCheck::Resume(const std::vector<CapturedPoint>& points)
{
    std::vector<bool> seen(m_steps.size(), false);
    for (const CapturedPoint& p : points) {
        if (p.index >= m_steps.size() || seen[p.index] || m_isCaptured[p.index]) return false;
        const LoopStep& step = m_steps[p.index];
        if (step.input != p.step.input || step.wireBreak != p.step.wireBreak ||
            (!step.wireBreak && std::fabs(step.pct - p.step.pct) > kSlack))
            return false;
        seen[p.index] = true;
    }
    std::vector<CapturedPoint> ordered = points;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CapturedPoint& a, const CapturedPoint& b) { return a.index < b.index; });
    for (CapturedPoint point : ordered) {
        point.step = m_steps[point.index];
        Assess(point);
        m_captured.push_back(point);
        m_isCaptured[point.index] = true;
        m_done.push_back({point.index, true});
    }
    m_current = 0;
    NextStepAsked();
    return true;
}

std::string ReadingNote(const CapturedPoint& point, Model model, Mode mode)
{
    if (!HasSignalBands(model, mode)) return "";
    const RangeMark mark = FourToTwentyBand(point.reading);
    if (point.step.wireBreak) {
        if (mark == RangeMark::FailureLow) return "";
        if (mark == RangeMark::UnderRange) return "under range, not an open loop";
        return "not an open loop";
    }
    return mark == RangeMark::InRange ? "" : RangeMarkName(mark);
}

const char* OpenLoopAsk()
{
    return "open the loop (a reading of at most 3.6 mA)";
}

bool LoopCheck::InputPassed(int input) const
{
    bool any = false;
    for (size_t i = 0; i < m_steps.size(); ++i)
        if (m_steps[i].input == input) {
            if (!m_isCaptured[i]) return false;
            any = true;
        }
    for (const CapturedPoint& p : m_captured)
        if (p.step.input == input && (p.result == PointResult::Fail || p.result == PointResult::Undecidable ||
                                      (m_settings.controlSystem && !p.step.wireBreak &&
                                       (!p.hasControlSystem || p.controlSystemResult == PointResult::Fail))))
            return false;
    return any && !HysteresisFails(input);
}

bool LoopCheck::HysteresisPct(int input, double& pct) const
{
    // The same point read twice, the first time on the way up, the second on the way down.
    bool any = false;
    pct = 0;
    for (size_t i = 0; i < m_captured.size(); ++i) {
        const CapturedPoint& up = m_captured[i];
        if (up.step.input != input || up.step.wireBreak) continue;
        for (size_t j = i + 1; j < m_captured.size(); ++j) {
            const CapturedPoint& down = m_captured[j];
            if (down.step.input != input || down.step.wireBreak || std::fabs(down.step.pct - up.step.pct) > kSlack)
                continue;
            pct = std::max(pct, std::fabs(m_span.ErrorPct(down.reading, up.reading)));
            any = true;
            break;
        }
    }
    return any;
}

bool LoopCheck::HysteresisFails(int input) const
{
    double pct = 0;
    return m_settings.hysteresisLimitPct > 0 && HysteresisPct(input, pct) && pct > m_settings.hysteresisLimitPct + kSlack;
}

bool LoopCheck::AllPassed() const
{
    if (m_captured.empty()) return false;
    for (const int input : m_settings.inputs)
        if (!InputPassed(input)) return false;
    return true;
}

#pragma once
// The record of a loop check: who checked which module with what, when, under which work order,
// and every point with its reading and verdict. An initial loop check (commissioning: there is
// no state before it) has one run. A periodic calibration has an as-found run and, after
// adjustment, an as-left run beside it, each as-left point with its adjustment (as-left error
// less as-found error); given the previous record of the loop, each as-found point has its
// drift (this as-found error less the previous as-left error). JSON is the full record
// (schema "velmor-loop-check/3", docs/loop-check-record.schema.json); CSV has a row a point, and the
// maintenance file a row a step with as found and as left side by side. Text only: the caller
// writes it (whole or not at all).

#include "LoopCheck.h"
#include "Verdict.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a loop measures, for the record to show the process value beside the signal: the span's
// low end is `low`, its high end `high` ("0..250 m3/h").
struct ProcessRange {
    double low = 0, high = 100;
    std::string unit;
};

// The calibrator the check was made with.
struct TestEquipment {
    std::string model, serial, certificate;
    std::string due;             // its calibration due date, "2027-03-31"; empty: not given
    bool overdueAllowed = false; // used past its due date, the technician knowing it
};

// A point of the previous record of the same loop: its last run's error there.
struct PreviousPoint {
    int input = 0;
    double pct = 0;
    double errorPct = 0;
};

// The loop sheet's fields of a check, the same in velmor's options and the Loop check window.
struct LoopSheet {
    std::string workOrder, asset;
    std::string technician, witness, approver;
    std::string equipment; // the calibrator as free text
    std::string equipmentModel, equipmentSerial, equipmentCertificate;
    std::string equipmentDue;  // "2027-03-31"; empty: not given
    bool allowOverdue = false; // a calibrator past its due date, used knowingly
    // A panel's module: the plan's tag for it ("P-01"), the plan file's name and the panel's.
    std::string moduleTag, planFile, panel;
};

struct LoopRecordHeader {
    std::string kind = "initial"; // or "periodic"
    std::string port; // "COM5" or a device path
    int id = 1;
    uint32_t baud = 9600;
    char parity = 'N';
    std::string workOrder, asset;
    std::string technician, witness, approver;
    std::string equipment; // the calibrator, as free text
    TestEquipment equipmentDetail;
    std::string moduleTag, planFile, panel; // the panel's module, as its plan names it; empty: none
    std::string previousRecord;          // the file the drift is taken against; empty: none
    std::vector<PreviousPoint> previous; // its points
    int64_t startMs = 0;   // since 1970, UTC
    int64_t endMs = 0;
    int64_t leftStartMs = 0; // the as-left run's, when there is one
    int64_t leftEndMs = 0;
    std::map<int, std::string> tags; // input -> loop tag ("FT-101")
    std::map<int, ProcessRange> ranges;
    std::string remarks;
};

// Pass, fail, or incomplete while a step is left (or an input has no point).
Verdict LoopCheckVerdict(const LoopCheck& check);
Verdict LoopInputVerdict(const LoopCheck& check, int input);

// The record's verdict: the as-left run's when there is one (what is handed over), else the as-found's.
Verdict LoopRecordVerdict(const LoopCheck& asFound, const LoopCheck* asLeft);

// The sheet's fields in a record's header; a calibrator past its due date used knowingly is
// marked so (the record and the report say it).
void ApplyLoopSheet(const LoopSheet& sheet, LoopRecordHeader& header);

// A loop's tag ("" when none was given) and its input's name with it: "AI1 FT-101".
std::string LoopTag(const LoopRecordHeader& header, int input);
std::string LoopInputName(const LoopRecordHeader& header, int input);
// A value of the span to three decimals with its unit: "12.000 mA".
std::string SpanValueText(double value, const LoopSpan& span);
// What the technician is asked for the current step: "AI0 FT-101: set 12.000 mA", or to open
// the loop.
std::string StepAsk(const LoopCheck& check, const LoopRecordHeader& header);
// What the technician is asked after a span point: "AI0 FT-101 at 50 %: the control system
// shows (m3/h)?".
std::string ControlSystemAsk(const LoopRecordHeader& header, const CapturedPoint& point);

// The process value of a point's reading (empty without a range for its input, and for a
// wire-break step, whose reading is no value of the loop): "125.000 m3/h".
std::string ProcessValueText(const LoopRecordHeader& header, const LoopSpan& span, const CapturedPoint& point);
// An as-left point's error less the as-found error at the same step; false when the as-found
// run has no reading there (or the step is a wire-break step).
bool AdjustmentPct(const LoopCheck& asFound, const CapturedPoint& left, double& adjustment);
// An as-found point's error less the previous record's error at the same input and point;
// false without a previous record, or without that point in it.
bool DriftPct(const LoopRecordHeader& header, const CapturedPoint& found, double& drift);
// The calibrator as the report names it: the free text, then "model M, serial S, certificate C,
// calibration due D" for what is given.
std::string EquipmentText(const std::string& text, const TestEquipment& equipment);
// Whether the record is a periodic calibration (as found, as left).
bool IsPeriodic(const LoopRecordHeader& header);
// The name of a run: "loop check" for an initial check, else "as found" or "as left".
const char* RunName(const LoopRecordHeader& header, bool asLeft);
// The maintenance system's file: one row a step, as found and as left side by side (an initial
// check's one run is its as-left state: nothing was found before it). RFC 4180, CRLF.
std::string LoopRecordCmms(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft = nullptr);

std::string LoopRecordJson(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft = nullptr);
// Header row and a row a captured point (as found, then as left), CRLF.
std::string LoopRecordCsv(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft = nullptr);

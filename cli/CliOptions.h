#pragma once
// velmor's command line: a command, then options.

#include "LoopRecord.h" // a loop's process range
#include "ConfigFile.h" // what an option takes
#include "ModuleCatalogue.h"
#include "GatewaySettings.h"
#include "HostPort.h"
#include "LineOptions.h"
#include "ModuleLink.h"
#include "ScanPlan.h" // the search order and the time-outs fitted to a baud rate
#include "SettingSequence.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ScanOptions {
    std::vector<uint32_t> bauds;
    std::vector<char> parities;
    std::vector<int> ids; // read --ids, commission --check: the same list
    bool first = false;
};

// set: the changes, as a module takes them.
using SetOptions = SettingChanges;

// read: the poll's settings, the gateway's own (GatewaySettings.h).
using ReadOptions = GatewaySettings;

// loopcheck: the inputs at the test points with the calibrator, and the record.
struct LoopCheckOptions : LoopSheet {
    std::vector<int> checkInputs = {0, 1, 2, 3};
    std::vector<double> checkPoints = {0, 25, 50, 75, 100}; // % of the span
    bool checkDown = false;
    double tolerancePct = 0.25;
    double adjustPct = 0; // --tolerance2; 0: none
    double settleSeconds = 2;
    bool autoCapture = false;
    std::map<int, std::string> tags; // input -> loop tag
    std::map<int, ProcessRange> ranges; // input -> what the loop measures
    std::string kind = "initial"; // --kind: "initial" (one run) or "periodic" (as found, as left)
    bool kindGiven = false;
    std::string previousPath;   // the loop's previous record: each point's drift against it
    std::string recordPath;    // the record as JSON (commission: the folder of the records)
    std::string recordCsvPath; // one row a point
    std::string recordHtmlPath; // the printable report
    std::string recordCmmsPath; // one row a step, as found and as left side by side
    bool csvBom = false;        // every CSV written begins with the UTF-8 byte-order mark
    std::string equipmentAccuracy; // the calibrator's accuracy, k = 2 ("0.01%rdg+0.002mA"); "": none
    DecisionRule decisionRule = DecisionRule::Simple;
    double hysteresisLimitPct = 0; // with --down; 0: none
    bool askControlSystem = false; // --hmi ask
    double controlSystemTolerancePct = -1; // --hmi-tolerance; below 0: the tolerance
};

// commission: the panel's plan.
struct CommissionOptions {
    std::string planPath;
    std::string panelName, site, project; // for the panel report; the panel's name: the plan's by default
    bool checkPlan = false; // --check: the line against the plan, nothing changed
    bool assumeYes = false; // --yes: a module found at its plan setting is taken without asking
    std::string onlyTag;    // --only: this module alone, checked again even when its record is complete
};

// The whole command line: each command takes the groups it needs, so that one command calls
// another with that command's own options.
// ports: a COM number given to a serial device server's port, or taken back.
struct PortsOptions {
    std::string map;   // COM<N>=tcp://HOST:PORT or COM<N>=rfc2217://HOST:PORT
    std::string unmap; // COM<N>
};

struct CliOptions : PortsOptions, LineOptions, ScanOptions, SetOptions, ReadOptions, LoopCheckOptions, CommissionOptions {
    std::string command; // ports, scan, get, set, read, loopcheck, commission
    bool help = false;
    bool version = false;
};

// ports, scan, get, set, read, loopcheck or commission.
bool KnownCommand(const std::string& name);
// Whether `name` (without its dashes) is a long option, and what it takes.
bool IsLongOption(const std::string& name, OptionValue& takes);
// False with a message in `error` for a bad command line (exit status 2).
bool ParseCli(int argc, char** argv, CliOptions& options, std::string& error);
// The help of a command ("" for the general one).
std::string HelpText(const std::string& command);

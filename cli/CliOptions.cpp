/*
 * Turns the words of a command line into a CliOptions and supplies the help text that goes with
 * them. ParseCli takes the command word off the front, lets getopt_long walk the rest and hands
 * each option to ApplyOption, which judges one value on its own and stores it. Once all the words
 * are read, the Check functions judge the options against the command and against each other, so
 * those rules do not depend on the order typed. A failure gives false with a message in `error`,
 * and the first one ends the parse. The Given list runs beside the CliOptions because a default
 * and the same value typed look alike in the fields.
 */
#include "CliOptions.h"

#include "ModbusServerSink.h"
#include "SparkplugIds.h"

#include "CalendarDate.h"
#include "LoopCheckFields.h"
#include "ModuleCatalogue.h"
#include "ModuleQuery.h"
#include "ModuleSelections.h"
#include "MqttTarget.h"
#include "ScanPlan.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <type_traits>

namespace {

// The whole of `text` has to be one decimal number within min..max, and `out` is written only
// then. strtol skips leading blanks and takes a sign, so " 7" and "+7" are both 7; in "7x" it
// stops at the x, and the text is refused.
bool ParseInt(const std::string& text, long min, long max, long& out)
{
    char* end = nullptr;
    // strtol sets errno when a number overflows but does not clear it otherwise, so an error left
    // by some earlier call would make a good number look bad.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test: strtol gives 0 for it with `end` on the terminator, which
    // would pass for a typed 0 wherever min is 0, as for --retries.
    if (text.empty() || errno || *end || v < min || v > max) return false;
    out = v;
    return true;
}

// A list with each item once, in the order first given.
template <typename T>
void KeepFirstOfEach(std::vector<T>& items)
{
    // The search needs nothing of T but ==, and the order survives, which a sorted set would lose.
    // The time grows with the square of the length, which is no matter for lists as short as
    // rates, parities or 254 IDs.
    std::vector<T> unique;
    for (const T& item : items)
        if (std::find(unique.begin(), unique.end(), item) == unique.end()) unique.push_back(item);
    items = std::move(unique);
}

// "1-20,37" -> 1..20, 37, each within min..max, each once.
bool ParseRangeList(const std::string& text, long min, long max, std::vector<int>& out)
{
    // Cleared first, so that a list given a second time replaces the first and does not add to it.
    // After a refusal `out` can hold the items that came before the bad one, so it counts only
    // when the answer is true.
    out.clear();
    for (const std::string& item : SplitCommas(text)) {
        // The first dash splits the item, so a negative number cannot be written: "-5" has an
        // empty low end, which ParseInt refuses, just as it refuses the empty high end of "5-".
        const size_t dash = item.find('-');
        long lo = 0, hi = 0;
        if (dash == std::string::npos) {
            if (!ParseInt(item, min, max, lo)) return false;
            // A number alone is a range from itself to itself, so the loop below serves both
            // forms.
            hi = lo;
        } else if (!ParseInt(item.substr(0, dash), min, max, lo) || !ParseInt(item.substr(dash + 1), min, max, hi) ||
                   hi < lo) {
            // A range written backwards, such as "20-1", is refused; the loop would otherwise add
            // nothing for it and the slip would go unnoticed.
            return false;
        }
        // Both ends belong to the range, and both have passed ParseInt, so with the limits used
        // here (0..3 and 1..254) the cast to int loses nothing.
        for (long n = lo; n <= hi; ++n) out.push_back(static_cast<int>(n));
    }
    // "1-3,2" has given 1, 2, 3, 2 up to here and is left as 1, 2, 3.
    KeepFirstOfEach(out);
    // A true answer promises at least one number, which lets CheckCommand read an empty list as
    // "not given".
    return !out.empty();
}

// The same limits as --id and --new-id. ID 0 stays outside them, which is what frees it as the key
// of a bare name in ParseModuleTags.
bool ParseIds(const std::string& text, std::vector<int>& ids)
{
    return ParseRangeList(text, 1, 254, ids);
}

// "3=PANEL3-07,7=PANEL3-08" by ID, or a name alone for the one module of --id (kept as ID 0).
bool ParseModuleTags(const std::string& text, std::map<int, std::string>& tags)
{
    // With no '=' anywhere the whole text is one name, commas included. CheckCommand looks for the
    // key 0 later, to refuse a bare name beside --ids.
    if (text.find('=') == std::string::npos) {
        if (text.empty()) return false;
        tags[0] = text;
        return true;
    }
    // Gathered apart from `tags`, so that a bad item anywhere in the list leaves the tags of an
    // earlier --tag as they were.
    std::map<int, std::string> parsed;
    for (const std::string& item : SplitCommas(text)) {
        // Only the first '=' separates, so "3=A=B" gives module 3 the name "A=B".
        const size_t equals = item.find('=');
        long id = 0;
        // Refuses an item with no '=' among others that have one, an item with nothing after it
        // ("3="), and an ID that is empty, not a number or outside 1..254.
        if (equals == std::string::npos || equals + 1 == item.size() || !ParseInt(item.substr(0, equals), 1, 254, id))
            return false;
        // When one list names an ID twice, the later name stands.
        parsed[static_cast<int>(id)] = item.substr(equals + 1);
    }
    // Merged, not assigned: a second --tag adds its modules to those of the first, and replaces
    // the name only of an ID that both give.
    for (const auto& [id, tag] : parsed) tags[id] = tag;
    return true;
}

// The module's baud rates as the help and the errors list them: "1200, 2400, ..., 115200", the
// default marked where `marked` is given.
std::string BaudList(uint32_t marked = 0)
{
    std::string list;
    // The separator goes before every rate but the first, so none is left over at the end. The
    // error messages leave `marked` at 0, which is no baud rate, and so get the list without a
    // default.
    for (uint32_t baud : MODULE_BAUD_RATES)
        list += (list.empty() ? "" : ", ") + std::to_string(baud) + (baud == marked ? " (default)" : "");
    return list;
}

// Joined once, while the program starts, and added to every help text after that. The line for
// --baud comes from the table of rates, but the other limits are typed words: a new range in
// ApplyOption has to be written here as well.
const std::string kCommon =
    "Options of every command:\n"
    "  --port COM<N>|PATH    the port: a COM number of the port map (see 'velmor ports') or a device\n"
    "                        path; a serial device server's (tcp://, rfc2217://); or a Modbus TCP\n"
    "                        gateway's, modbus://HOST[:PORT] (502), each request to the unit of its ID\n"
    "  --baud B              " + BaudList(9600) + "\n"
    "  --parity P            none (default), odd, even\n"
    "  --id N                the module's ID, 1..254 (default 1)\n"
    "  --timeout MS          response time-out, 1..600000 (default: fitted to the baud rate)\n"
    "  --retries N           ask again after a time-out or damaged reply, 0..100 (default 0)\n"
    "  --json                machine-readable output\n"
    "  --rs485               the kernel's RS-485 mode, where the adapter has it\n"
    "  --frame-gap MS        the silence between frames, when a module or adapter needs more than\n"
    "                        the line's own (3.5 characters up to 19200 baud, 1.75 ms above)\n"
    "  --open-settle MS      wait this long after opening the port before the first request\n"
    "  --config FILE         options from FILE, one a line: key = value (a long option without its\n"
    "                        dashes), or the key alone; # begins a comment line; the command\n"
    "                        line's options win\n";

} // namespace

// One block for the command, then the options that all commands share. It takes any text: a name
// that matches no branch, the empty one included, gets the general usage, so a caller need not ask
// KnownCommand first. Defaults and limits of a command's own options are plain words in its block
// and have to be kept in step with ApplyOption by hand.
std::string HelpText(const std::string& command)
{
    std::string text;
    if (command == "ports") {
        text = "usage: velmor ports [--json] [--map COM7=rfc2217://HOST:PORT | --unmap COM7]\n\nEvery COM number 1..64 of the port map with its device and state (free, busy,\n"
               "permission denied; network for a serial device server's port), then each link, folder or\n"
               "device that was left out, with why (absent, a link loop, not a terminal, the console, a\n"
               "links folder that is not private, on-board ports with no UART).\n"
               "  --map COMN=URL        gives COMN to a serial device server's port, kept with the lasting\n"
               "                        links: tcp://HOST:PORT (raw) or rfc2217://HOST:PORT (Telnet)\n"
               "  --unmap COMN          takes a lasting link of COMN back\n";
    } else if (command == "scan") {
        // The fixed words take about 140 characters, which leaves room for the minutes and the
        // terminator. Longer wording needs a larger array, for snprintf cuts off what does not
        // fit.
        char worst[160];
        // The counts in the words are typed (8 x 3 x 254 = 6096), while the minutes are worked out
        // from the scan's own orders of rates, parities and IDs: milliseconds over 60000. Whoever
        // changes the length of one of those orders has to change the words too. The quotient has
        // to stay a floating-point number, as %.0f reads one.
        std::snprintf(worst, sizeof worst,
                      "A full scan of all 6 096 combinations (8 baud rates x 3 parities x 254 IDs) takes at most\n"
                      "%.0f minutes (every ID silent, the fitted time-outs).\n",
                      ScanWorstMs(ScanBaudOrder(), ScanParityOrder(), ScanIdOrder().size()) / 60000);
        text = std::string("usage: velmor scan --port P [--bauds B,...] [--parities P,...] [--ids 1-20,37] [--first]\n\n"
                           "Finds every module on the line: for each line setting (all eight baud rates, most common\n"
                           "first, and all three parities, or those given) and each ID, a read of the parameter\n"
                           "registers with a time-out fitted to the baud rate. For each module found: ID, baud,\n"
                           "parity, model, mode. --first stops at the first module found. On a terminal, standard\n"
                           "error shows the progress (done/total, the setting being tried, time left).\n") +
               worst;
    } else if (command == "get") {
        text = "usage: velmor get --port P [--baud B] [--parity P] [--id N]\n\nThe module's ID, baud rate, parity, "
               "mode and model.\n";
    } else if (command == "set") {
        text = "usage: velmor set --port P [--id N] [--new-id N] [--new-baud B] [--new-parity P] [--new-mode M]\n\n"
               "Writes what is given in a safe order (mode, parity, baud, ID last), each write confirmed by\n"
               "its echo. After a new baud rate or parity velmor follows the module to its new line and\n"
               "reads the parameters back there; after a new ID it reads back at the new ID; the last line\n"
               "is always read back after the last write. On a failure or an interrupt it stops and says\n"
               "what was confirmed and where the module is now.\n"
               "  --new-mode 0-20mA|4-20mA  the conversion mode (KVT-6150-I20 only; --mode is the same)\n"
               "  --force               move to a --new-id that another module answers at already (by\n"
               "                        default velmor asks that ID first and refuses, exit 3)\n"
               "  --server-follows      through a raw TCP server (tcp://), --new-baud and --new-parity are\n"
               "                        refused: its serial side keeps its own setting; this says it was\n"
               "                        set to follow by hand\n";
    } else if (command == "read") {
        // The 4-20mA formula in numbers: raw 0 is 4 mA, raw 10000 is 4 + 10000 x 16 / 20000 = 12
        // mA, and raw 20000 is 20 mA.
        text = "usage: velmor read --port P [--id N | --ids 3,7,12] [--interval MS] [--count N] [--csv]\n"
               "                   [--mqtt URL [--topic-prefix T] [--mqtt-user U] [--mqtt-cafile F] ...]\n\n"
               "AI0..AI3 in engineering units, by model and mode (read once at start):\n"
               "  KVT-6150-I20, 0-20mA: raw / 1000 mA\n"
               "  KVT-6150-I20, 4-20mA: 4 + raw x 16 / 20000 mA (raw 0..20000 is 4..20 mA), marked by\n"
               "                        NAMUR NE 43's bands: at most 3.6 mA \"failure low\", below 3.8 mA\n"
               "                        \"under range\", above 20.5 mA \"over range\", from 21 mA \"failure high\"\n"
               "  KVT-6150-V10:         raw / 1000 V\n"
               "--count N rounds (default 1; 0: until interrupted), one every --interval MS (default 500;\n"
               "0: back to back); a round that is late skips the slots it missed, it never sends requests\n"
               "back to back to catch up. A round reads each module of --ids in turn (any list or range\n"
               "that scan takes); every sample names its ID. A module that does not answer at start is\n"
               "reported and asked again every --retry-absent S (default 60) while the others are polled;\n"
               "on a line of several modules a time-out is not asked again within a round.\n"
               "--csv writes the session log's format: time,port,id,model,mode,AI0_raw..AI3_raw,AI0..AI3,\n"
               "unit,marks,status (ISO 8601 UTC, CRLF), a row for every read whatever its verdict; --json one\n"
               "object a sample: time, id, seq, model, mode, unit, values (also as inputs), raw, marks,\n"
               "status (a failed read: its status, with values, raw and marks null). Every request starts\n"
               "on a clean line, after the line's silence, and only its own reply is taken; the first, and\n"
               "the next to a module after a time-out, wait until the line has been silent for the\n"
               "time-out. A failed sample is counted by kind, and polling goes on; standard error says a\n"
               "module's failure when it begins (or changes kind), then a count every --log-repeat S\n"
               "(default 300) while it lasts, and when it ends. When the device is gone (three I/O\n"
               "failures in a row) the run ends with exit 4, or with --wait-for-port waits for it to come\n"
               "back (and for a port that cannot be opened at start) and goes on. A summary ends the run:\n"
               "samples, failures by kind, and the bytes and replies discarded (and each module's, for\n"
               "several).\n\n"
               "Sharing (the gateway the line's one master):\n"
               "  --modbus-server H:P   answers Modbus TCP on HOST:PORT from the last readings, never by\n"
               "                        asking the line: unit N function 03, 0x0000..0x0003 the inputs and\n"
               "                        0x00A0.. the parameters of module N; exception 0x0B while it is\n"
               "                        offline, never answered or its reading stale (older than twice its\n"
               "                        polling period plus the time-out), 0x0A for an ID not polled, 01\n"
               "                        for any other function (writes)\n"
               "  --line-access H:P     Modbus TCP clients on HOST:PORT reach the line itself: each request\n"
               "                        (03 or 06) goes to the module between the poll's own, one at a\n"
               "                        time; the module's reply goes back (0x0B when it does not\n"
               "                        answer); each is a journal line\n"
               "  --line-access-writes  writes (06) through line access too (never a baud rate or parity)\n"
               "  mbaps://HOST[:PORT]   for either: Modbus/TCP Security (TLS, port 802), every client with a\n"
               "                        certificate signed by --tls-ca F; through line access only the\n"
               "                        engineer role (the certificate's role extension) writes\n"
               "  --tls-cert F          mbaps: our certificate (PEM); its key in --tls-key F, or run by\n"
               "                        systemd the credential tls-key\n"
               "  --tls-ca F            mbaps: the CA certificates that sign the clients'\n"
               "  --client-idle S       a Modbus TCP client that asks nothing for S seconds is closed\n"
               "                        (default 60)\n\n"
               "Publishing (each sample also goes to an MQTT broker, QoS 1):\n"
               "  --mqtt URL            mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n"
               "  --mqtt-cafile F       mqtts: the CA certificates to check the broker by (default: the\n"
               "                        system's)\n"
               "  --mqtt-cert F         mqtts: velmor's client certificate (PEM), for a broker that asks\n"
               "                        for one; its key in --mqtt-key F, or run by systemd the\n"
               "                        credential mqtt-key\n"
               "  --topic-prefix T      topics under T (default velmor/<the port's name>): T/<id>/inputs a\n"
               "                        sample, T/<id>/info the module (retained), T/<id>/availability\n"
               "                        \"online\" or \"offline\" (retained), T/status the line's \"online\" or\n"
               "                        \"offline\" (retained; also the will), T/stats the publisher's counts\n"
               "  --offline-after N     a module is \"offline\" after N failed reads in a row (default 3),\n"
               "                        \"online\" again at its next answer\n"
               "  --deadband V          publish a sample only when an input moved by more than V (mA or V)\n"
               "  --max-age S           since the last one published, or S seconds passed (default 60);\n"
               "                        a failed read is always published\n"
               "  --stats-interval S    each module's counts on T/<id>/stats every S seconds (default 60)\n"
               "                        and at the end: requests, answers, time-outs, check failures,\n"
               "                        exceptions, mean and worst response time\n"
               "  --ha-discovery[=D]    announce each module to Home Assistant (discovery prefix D, default\n"
               "                        homeassistant): a device per module, a sensor per input\n"
               "  --ha-discovery-remove remove those announcements of --ids (empty retained messages) and\n"
               "                        end, without polling\n"
               "  --tag NAME|ID=NAME,...  the module's name on a dashboard (default: its model and ID)\n"
               "  --mqtt-user U         log in as U; the password is the first line of\n"
               "  --mqtt-password-file F  or the environment's VELMOR_MQTT_PASSWORD (never an argument), or\n"
               "                        systemd's credential mqtt-password\n"
               "  --mqtt-queue N        samples held while the broker is away (default 10000, about 0.5 kB\n"
               "                        each); past it the oldest are dropped and counted\n"
               "  --sparkplug G/N       also as a Sparkplug B edge node N of group G: spBv1.0/G/NBIRTH/N,\n"
               "                        a device per module (its --tag, else ID<n>) with AI0..AI3 and\n"
               "                        their marks; data by exception (--deadband, --max-age)\n"
               "  --sparkplug-host H    no birth until the primary host H says it is online\n"
               "  --sparkplug-only      Sparkplug B alone, without velmor's own topics\n"
               "Exit status 5: the broker refused the login; 7: samples were read that did not all reach the\n"
               "broker (it never answered, or some were dropped or still queued at the end).\n";
    } else if (command == "loopcheck") {
        // The tolerances are in % of the span, so their size in the signal depends on the mode:
        // 0.25 % is 0.04 mA of the 16 mA between 4 and 20, but 0.05 mA of 0..20 mA and 0.025 V of
        // 0..10 V.
        text = "usage: velmor loopcheck --port P [--id N] --record FILE.json [--inputs 0-3] [--points 0,25,50,75,100]\n"
               "                        [--down] [--tolerance 0.25] [--tolerance2 1] [--settle 2] [--auto]\n"
               "                        [--tag 0=FT-101,...] [--technician NAME] [--equipment TEXT]\n"
               "                        [--range 0=0..250 m3/h,...] [--record-csv FILE] [--record-html FILE]\n"
               "                        [--record-cmms FILE] [--csv-bom] [--kind initial|periodic]\n"
               "                        [--previous FILE] [--work-order W] [--asset A] [--witness NAME]\n"
               "                        [--approver NAME] [--equipment-model M] [--equipment-serial S]\n"
               "                        [--equipment-certificate C] [--equipment-due DATE] [--allow-overdue]\n"
               "                        [--equipment-accuracy SPEC] [--decision-rule simple|guard-band]\n"
               "                        [--hysteresis-limit P] [--hmi ask [--hmi-tolerance P]]\n\n"
               "Proves each chosen input with a calibrator at test points of its mode's span (0-20mA 0..20 mA,\n"
               "4-20mA 4..20 mA, V10 0..10 V), optionally back down (--down), and in the 4-20mA mode with the\n"
               "loop opened (a reading of at most 3.6 mA). The module's model and mode are read first; the inputs\n"
               "are polled every 250 ms. A point's reading is the mean of the samples while the input is\n"
               "stable: within half the tolerance for --settle seconds. On a terminal velmor asks for each\n"
               "point (\"AI0 FT-101: set 8.000 mA, Enter to capture\", s to skip, r to repeat the last, m for a\n"
               "remark on the last point captured) with the\n"
               "live reading; with --auto it captures a stable reading that is nearer to the point asked\n"
               "than to any other point, and needs no terminal. A failed read is never captured from: the\n"
               "input must be stable again after it. Each point's error is in % of the span: within\n"
               "--tolerance it passes, within --tolerance2 it passes with a note to adjust, else it fails.\n"
               "The record (--record, JSON; --record-csv, a row a point; --record-html, a report that prints\n"
               "on A4 with the errors drawn and a signature block) is written whole or not at all, after\n"
               "every point, so that a check cut short keeps what it captured. Given a record of this check\n"
               "of this module that is not complete, velmor goes on from where it stopped. --kind initial (the\n"
               "default; commissioning, no state before it) is one run; --kind periodic is a calibration: a\n"
               "complete record given again takes the new run as its as-left run (after adjustment) beside the\n"
               "as-found run, with each point's adjustment between them. --previous FILE (the loop's last\n"
               "record) gives each as-found point its drift: this error less the error it was left with.\n"
               "--range adds each loop's process value (0=0..250 m3/h: the span's low end is 0, its high end\n"
               "250 m3/h) beside the signal. --work-order, --asset, --witness, --approver and the calibrator's\n"
               "--equipment-model, -serial, -certificate and -due (YYYY-MM-DD) go in the record; a calibrator\n"
               "past its due date is refused before anything is asked, unless --allow-overdue (the record and\n"
               "the report say so). --record-cmms FILE: a row a step, as found and as left side by side, for a\n"
               "maintenance system; --csv-bom begins each CSV with the UTF-8 byte-order mark. A cell that a\n"
               "spreadsheet would run as a formula (=, +, -, @ first, not a number) is written with a leading '.\n"
               "--equipment-accuracy SPEC (the calibrator's stated accuracy, k=2: 0.01%rdg+0.002mA, 0.015%FS of\n"
               "the span's upper end, amounts in mA, uA, V or mV) gives each point its expanded uncertainty U\n"
               "(k=2, with the module's resolution and the samples' spread) and TUR (the tolerance over U; below\n"
               "4 is marked). --decision-rule guard-band (ILAC G8:09/2019; simple is the default) passes within\n"
               "the tolerance less U, fails beyond it plus U, and between them is not decidable. With --down,\n"
               "each input's hysteresis (its largest difference up and down at one point, % of span) is\n"
               "recorded; --hysteresis-limit P fails an input above it. --hmi ask asks at each point what the\n"
               "control system shows, in the loop's process unit (--range needed): on a terminal, else as a line\n"
               "of standard input; it is judged in % of the process range against --hmi-tolerance (default the\n"
               "tolerance), and a loop passes only when both readings pass.\n"
               "Exit status 0: every step passed; 8: a point failed; 10: incomplete (a step skipped or not\n"
               "reached, which wins over a failed point); 13: not decidable (a point within its uncertainty of\n"
               "a limit, nothing failed); the usual ones for the line.\n";
    } else if (command == "commission") {
        text = "usage: velmor commission --port P --plan PANEL.csv --record DIR [--auto] [--yes] [--technician NAME]\n"
               "                         [--equipment TEXT] [--points ...] [--tolerance ...] [--settle ...]\n"
               "                         [--work-order W] [--witness NAME] [--approver NAME] [--equipment-model M]\n"
               "                         [--equipment-serial S] [--equipment-certificate C] [--equipment-due DATE]\n"
               "                         [--allow-overdue] [--panel NAME] [--site TEXT] [--project TEXT]\n"
               "                         [--only TAG] [--kind initial|periodic]\n"
               "       velmor commission --port P --plan PANEL.csv --check [--record DIR] [--ids 1-254]\n\n"
               "Commissions a panel from its plan: a CSV file with a row a module, in order, and the columns\n"
               "module (its tag, which names its record), id, baud, parity, model (KVT-6150-I20, KVT-6150-V10),\n"
               "mode (0-20mA, 4-20mA; empty on a V10), ai0..ai3 (each input's loop tag; empty: unused, not\n"
               "checked) and, optionally, range0..range3 (\"0..250 m3/h\") and factory_id, factory_baud,\n"
               "factory_parity (where that module answers when connected), work_order and asset (for its\n"
               "record; --work-order gives one for every row without one). For each module in turn velmor\n"
               "asks for it to be connected (\"connect the module for AI-PANEL3-07 now\") and waits until a\n"
               "module answers at the factory setting (--id, --baud, --parity: ID 1, 9600 baud, no parity by\n"
               "default), sets it to the plan as 'velmor set' does (each step read back; a plan ID that\n"
               "answers already is refused), then runs the loop check of its used inputs (as 'velmor\n"
               "loopcheck', with the same options) and writes DIR/MODULE.json, .csv and .html before the\n"
               "next. A module found at its plan setting is not set again, and a module whose record is\n"
               "complete is not checked again: a run that was interrupted goes on where it stopped. A module\n"
               "found at its plan setting with no record of its own was there before it was asked for: it is\n"
               "checked only when confirmed on the terminal, or with --yes. A plan that puts a module where a\n"
               "new one answers (the factory setting, or any factory_* of the plan) is refused: the next\n"
               "module would answer there. --only TAG does that module alone, and checks it again when its\n"
               "record is complete: a new check, its earlier record kept beside it as TAG-before-TIME.json and\n"
               "named as the new one's previous (with --kind periodic: the record's as-left run). DIR/panel.html is written\n"
               "after every module and when the run is interrupted; at the end it lists every module: set as\n"
               "planned (what was read back), each loop's result, and the panel's verdict, and a summary says\n"
               "which loops failed or are not proven.\n"
               "--check changes nothing: each planned module is as planned, found with other settings (which),\n"
               "or missing, and every other module that answers (--ids, at the plan's settings) is extra;\n"
               "with --record, DIR/panel-check.html has the same table.\n"
               "Exit status 0: the panel passed (--check: the line is as planned); 8: a loop failed or a\n"
               "module is not as planned; 9: the line differs from the plan (--check), or a module found at\n"
               "its plan setting was not confirmed; 10: a loop check was left incomplete; 11: the module\n"
               "connected is not the planned model; the usual ones for the line.\n";
    } else {
        // Reached for no command and for an unknown one. A new command needs a line in this list,
        // a branch above, and its name in KnownCommand, without which ParseCli turns it away.
        text = "usage: velmor COMMAND [options]     velmor COMMAND --help\n\n"
               "The command-line companion of Velmor Configuration, for KVT-6150-I20 and KVT-6150-V10\n"
               "modules on a Modbus RTU line.\n\n"
               "Commands:\n"
               "  ports    the COM numbers of the port map and their state\n"
               "  scan     find every module on the line\n"
               "  get      a module's ID, baud rate, parity, mode and model\n"
               "  set      write a new ID, baud rate, parity or mode\n"
               "  read     the four inputs, once or polling, as text, CSV or JSON\n"
               "  loopcheck  prove each input at test points with a calibrator, and record it\n"
               "  commission  set up and loop-check a panel's modules from its plan\n\n"
               "Exit status: 0 done; 1 no answer (time-out, damaged reply); 2 usage; 3 exception reply,\n"
               "or a new ID that answers already; 4 the port cannot be opened or went away; 5 the MQTT\n"
               "broker refused the login; 6 the output could not be written; 7 samples read that did not\n"
               "all reach the MQTT broker; 8 a loop check point failed; 9 the line differs from the panel's\n"
               "plan; 128+N ended by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP):\n"
               "read first prints its summary and says goodbye to the broker, scan lists what it found.\n\n";
    }
    return text + "\n" + kCommon + "  -h, --help            this text\n  --version             velmor's version\n";
}

// Whole names are compared, case included, so "Scan" is not a command. The owners in
// VELMOR_OPTIONS use the same spellings, as BelongsToCommand matches them with the command that
// passed here.
bool KnownCommand(const std::string& name)
{
    static const char* const kCommands[] = {"ports", "scan", "get", "set", "read", "loopcheck", "commission"};
    return std::any_of(std::begin(kCommands), std::end(kCommands), [&](const char* c) { return name == c; });
}

namespace {

// Every long option once: its code, its name, what it takes, and the commands it belongs to
// ("": every command's). getopt's table, the codes and the owners are all made from this.
#define VELMOR_OPTIONS(X) \
    X(PORT,                "port",                required_argument, "") \
    X(BAUD,                "baud",                required_argument, "") \
    X(PARITY,              "parity",              required_argument, "") \
    X(ID,                  "id",                  required_argument, "") \
    X(TIMEOUT,             "timeout",             required_argument, "") \
    X(RETRIES,             "retries",             required_argument, "") \
    X(JSON,                "json",                no_argument,       "") \
    X(RS485,               "rs485",               no_argument,       "") \
    X(MAP,                 "map",                 required_argument, "ports") \
    X(UNMAP,               "unmap",               required_argument, "ports") \
    X(BAUDS,               "bauds",               required_argument, "scan") \
    X(PARITIES,            "parities",            required_argument, "scan") \
    X(IDS,                 "ids",                 required_argument, "scan read commission") \
    X(FIRST,               "first",               no_argument,       "scan") \
    X(NEW_ID,              "new-id",              required_argument, "set") \
    X(NEW_BAUD,            "new-baud",            required_argument, "set") \
    X(NEW_PARITY,          "new-parity",          required_argument, "set") \
    X(MODE,                "mode",                required_argument, "set") \
    X(NEW_MODE,            "new-mode",            required_argument, "set") \
    X(FORCE,               "force",               no_argument,       "set") \
    X(SERVER_FOLLOWS,      "server-follows",      no_argument,       "set") \
    X(INTERVAL,            "interval",            required_argument, "read") \
    X(COUNT,               "count",               required_argument, "read") \
    X(CSV,                 "csv",                 no_argument,       "read") \
    X(HELP,                "help",                no_argument,       "") \
    X(VERSION,             "version",             no_argument,       "") \
    X(ABSENT_RETRY,        "retry-absent",        required_argument, "read") \
    X(MQTT,                "mqtt",                required_argument, "read") \
    X(MODBUS_SERVER,       "modbus-server",       required_argument, "read") \
    X(CLIENT_IDLE,         "client-idle",         required_argument, "read") \
    X(LINE_ACCESS,         "line-access",         required_argument, "read") \
    X(LINE_ACCESS_WRITES,  "line-access-writes",  no_argument,       "read") \
    X(TLS_CERT,            "tls-cert",            required_argument, "") \
    X(TLS_KEY,             "tls-key",             required_argument, "") \
    X(TLS_CA,              "tls-ca",              required_argument, "") \
    X(LOG_REPEAT,          "log-repeat",          required_argument, "read") \
    X(MQTT_CAFILE,         "mqtt-cafile",         required_argument, "read") \
    X(MQTT_CERT,           "mqtt-cert",           required_argument, "read") \
    X(MQTT_KEY,            "mqtt-key",            required_argument, "read") \
    X(TOPIC_PREFIX,        "topic-prefix",        required_argument, "read") \
    X(MQTT_USER,           "mqtt-user",           required_argument, "read") \
    X(MQTT_PASSWORD_FILE,  "mqtt-password-file",  required_argument, "read") \
    X(MQTT_QUEUE,          "mqtt-queue",          required_argument, "read") \
    X(SPARKPLUG,           "sparkplug",           required_argument, "read") \
    X(SPARKPLUG_HOST,      "sparkplug-host",      required_argument, "read") \
    X(SPARKPLUG_ONLY,      "sparkplug-only",      no_argument,       "read") \
    X(INPUTS,              "inputs",              required_argument, "loopcheck") \
    X(POINTS,              "points",              required_argument, "loopcheck commission") \
    X(DOWN,                "down",                no_argument,       "loopcheck commission") \
    X(TOLERANCE,           "tolerance",           required_argument, "loopcheck commission") \
    X(TOLERANCE2,          "tolerance2",          required_argument, "loopcheck commission") \
    X(EQUIPMENT_ACCURACY,  "equipment-accuracy",  required_argument, "loopcheck commission") \
    X(DECISION_RULE,       "decision-rule",       required_argument, "loopcheck commission") \
    X(HYSTERESIS_LIMIT,    "hysteresis-limit",    required_argument, "loopcheck commission") \
    X(HMI,                 "hmi",                 required_argument, "loopcheck commission") \
    X(HMI_TOLERANCE,       "hmi-tolerance",       required_argument, "loopcheck commission") \
    X(SETTLE,              "settle",              required_argument, "loopcheck commission") \
    X(AUTO,                "auto",                no_argument,       "loopcheck commission") \
    X(TAG,                 "tag",                 required_argument, "loopcheck read") \
    X(TECHNICIAN,          "technician",          required_argument, "loopcheck commission") \
    X(EQUIPMENT,           "equipment",           required_argument, "loopcheck commission") \
    X(KIND,                "kind",                required_argument, "loopcheck commission") \
    X(WORK_ORDER,          "work-order",          required_argument, "loopcheck commission") \
    X(ASSET,               "asset",               required_argument, "loopcheck") \
    X(WITNESS,             "witness",             required_argument, "loopcheck commission") \
    X(APPROVER,            "approver",            required_argument, "loopcheck commission") \
    X(EQUIPMENT_MODEL,     "equipment-model",     required_argument, "loopcheck commission") \
    X(EQUIPMENT_SERIAL,    "equipment-serial",    required_argument, "loopcheck commission") \
    X(EQUIPMENT_CERT,      "equipment-certificate", required_argument, "loopcheck commission") \
    X(EQUIPMENT_DUE,       "equipment-due",       required_argument, "loopcheck commission") \
    X(ALLOW_OVERDUE,       "allow-overdue",       no_argument,       "loopcheck commission") \
    X(PREVIOUS,            "previous",            required_argument, "loopcheck") \
    X(RECORD_CMMS,         "record-cmms",         required_argument, "loopcheck") \
    X(CSV_BOM,             "csv-bom",             no_argument,       "loopcheck read") \
    X(RECORD,              "record",              required_argument, "loopcheck commission") \
    X(RECORD_CSV,          "record-csv",          required_argument, "loopcheck") \
    X(RECORD_HTML,         "record-html",         required_argument, "loopcheck") \
    X(RANGE,               "range",               required_argument, "loopcheck") \
    X(PLAN,                "plan",                required_argument, "commission") \
    X(PANEL,               "panel",               required_argument, "commission") \
    X(SITE,                "site",                required_argument, "commission") \
    X(PROJECT,             "project",             required_argument, "commission") \
    X(CHECK,               "check",               no_argument,       "commission") \
    X(YES,                 "yes",                 no_argument,       "commission") \
    X(ONLY,                "only",                required_argument, "commission") \
    X(FRAME_GAP,           "frame-gap",           required_argument, "") \
    X(OPEN_SETTLE,         "open-settle",         required_argument, "") \
    X(WAIT_FOR_PORT,       "wait-for-port",       no_argument,       "read") \
    X(OFFLINE_AFTER,       "offline-after",       required_argument, "read") \
    X(STATS_INTERVAL,      "stats-interval",      required_argument, "read") \
    X(DEADBAND,            "deadband",            required_argument, "read") \
    X(MAX_AGE,             "max-age",             required_argument, "read") \
    X(HA_DISCOVERY,        "ha-discovery",        optional_argument, "read") \
    X(HA_DISCOVERY_REMOVE, "ha-discovery-remove", no_argument,       "read")

// Past any character getopt returns ('h', ':', '?').
enum OptionCode {
    // The codes count up from here in the order of the table: PORT is 256, BAUD 257, and so on.
    // getopt_long returns them through the same int as its own characters, which is why they start
    // above any char. No row of the table has the value 255 itself.
    NO_OPTION = 255,
// Takes the first column of each row and drops the other three. The name is undefined again
// straight after its one use.
#define VELMOR_OPTION_CODE(code, name, takes, owners) code,
    VELMOR_OPTIONS(VELMOR_OPTION_CODE)
#undef VELMOR_OPTION_CODE
};

// One row of VELMOR_OPTIONS as data that can be searched while the program runs. `owners` is a
// list of command names with blanks between them, or "" for an option that every command takes; a
// name misspelled there would get the option refused for the very command it was meant for.
struct OptionSpec {
    OptionCode code;
    const char* name;
    int takes; // no_argument, required_argument, optional_argument
    const char* owners;
};

// Made from the same rows as the enum, so a code without a row or a row without a code cannot come
// about. A new option is one line in the macro and a case in ApplyOption.
const OptionSpec kOptions[] = {
#define VELMOR_OPTION_SPEC(code, name, takes, owners) {code, name, takes, owners},
    VELMOR_OPTIONS(VELMOR_OPTION_SPEC)
#undef VELMOR_OPTION_SPEC
};

// getopt's table of them.
const option* LongOptions()
{
    // Built at the first call and kept until the program ends, so the pointer given out stays good
    // and later calls return the same table. The names are string literals, which the entries can
    // point to for as long.
    static const std::vector<option> table = [] {
        std::vector<option> t;
        // The null third member is getopt's flag pointer: with it null, getopt_long returns the
        // code; otherwise it would store the code there and return 0.
        for (const OptionSpec& spec : kOptions) t.push_back({spec.name, spec.takes, nullptr, spec.code});
        // getopt_long and IsLongOption both walk the table until they meet a null name, so this
        // entry has to stay the last.
        t.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return table.data();
}

// The options given, as written ("--port"), in order.
using Given = std::vector<std::pair<int, std::string>>;

// Tells what was typed from what is a default. "--id 1" and no --id at all can leave the same
// number in o.id, but only the first leaves an entry in the list.
bool WasGiven(const Given& given, int option)
{
    return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == option; });
}

// Null for a code that has no row. ParseCli counts on that to recognise the '?' that getopt_long
// returns for an option it cannot take.
const OptionSpec* SpecOf(int code)
{
    for (const OptionSpec& spec : kOptions)
        if (spec.code == code) return &spec;
    return nullptr;
}

// Whether an option given belongs to the command; else `error` names its commands.
bool BelongsToCommand(int option, const std::string& written, const std::string& command, std::string& error)
{
    const OptionSpec* spec = SpecOf(option);
    // An empty owners string means every command, so there is nothing to compare.
    if (!spec || !*spec->owners) return true;
    // Read word by word, so that whole names are compared. A search within the string would also
    // find a command whose name is part of another's.
    std::istringstream commands(spec->owners);
    std::vector<std::string> owners;
    for (std::string owner; commands >> owner;) {
        if (owner == command) return true;
        owners.push_back("'velmor " + owner + "'");
    }
    // 'velmor scan', 'velmor read' and 'velmor commission'
    std::string list;
    // Three owners come out as "A, B and C", two as "A and B", and one alone. So --ids typed for
    // 'set' is reported as an option of 'velmor scan', 'velmor read' and 'velmor commission', not
    // of 'set'.
    for (size_t i = 0; i < owners.size(); ++i)
        list += (i == 0 ? "" : i + 1 == owners.size() ? " and " : ", ") + owners[i];
    error = "'" + written + "' is an option of " + list + ", not of '" + command + "'";
    return false;
}

// A listener's address: HOST:PORT, or mbaps://HOST[:PORT], Modbus/TCP Security on its own port
// (802) unless given. False for anything else.
bool ListenAddress(const std::string& text, std::string& address, bool& tls)
{
    // rfind from position 0 can match only at the very start, so the scheme is not found further
    // along in the text.
    tls = text.rfind("mbaps://", 0) == 0;
    address = tls ? text.substr(8) : text;
    std::string host, port;
    if (tls && !SplitHostPort(address, host, port)) address += ":802";
    return SplitHostPort(address, host, port);
}

// One option's value into `o`; false with `error` for a bad one. `hasValue`: an optional
// value was given.
bool ApplyOption(int code, const std::string& a, bool hasValue, CliOptions& o, std::string& error)
{
    // Room for one parsed number, used by Integer and --new-id. Each case below judges its value
    // with no regard to the other options, since those may still follow on the line; rules about
    // pairs of options belong in CheckCommand, CheckMqtt or CheckTls.
    long v = 0;
    // Writes the complaint with the value as typed and gives back false, so that a case can end
    // with `return bad(...)`.
    auto bad = [&](const std::string& what) {
        error = std::string("bad ") + what + ": '" + a + "'";
        return false;
    };
    // A whole number within min..max into `field`.
    auto Integer = [&](long min, long max, auto& field, const char* what) {
        // The field is written only after the check and is then cast to its own type. The cast
        // checks nothing itself, so the min and max of a case have to fit the type of the field it
        // fills.
        if (!ParseInt(a, min, max, v)) return bad(what);
        field = static_cast<std::remove_reference_t<decltype(field)>>(v);
        return true;
    };
    switch (code) {
    case PORT: o.port = a; break;
    case BAUD:
        if (!ParseModuleBaud(a, o.line.baud)) return bad("--baud (" + BaudList() + ")");
        break;
    case PARITY:
        if (!ParseParity(a, o.line.parity)) return bad("--parity (none, odd, even)");
        break;
    case ID:
        return Integer(1, 254, o.id, "--id (1..254)");
    case TIMEOUT:
        return Integer(1, 600000, o.timeoutMs, "--timeout (1..600000 ms)");
    case RETRIES:
        return Integer(0, 100, o.retries, "--retries (0..100)");
    case JSON: o.json = true; break;
    case RS485: o.rs485 = true; break;
    case MAP: o.map = a; break;
    case UNMAP: o.unmap = a; break;
    case BAUDS:
        // A second --bauds starts the list afresh. The order typed is kept and a repeat dropped:
        // "9600,1200,9600" leaves 9600, 1200.
        o.bauds.clear();
        for (const std::string& item : SplitCommas(a)) {
            uint32_t baud = 0;
            if (!ParseModuleBaud(item, baud)) return bad("--bauds (" + BaudList() + ")");
            o.bauds.push_back(baud);
        }
        // An empty list has to stop here, or CheckCommand would take it for "not given" and
        // quietly fill in the whole scan order.
        if (o.bauds.empty()) return bad("--bauds");
        KeepFirstOfEach(o.bauds);
        break;
    case PARITIES:
        // The same steps as for --bauds, with each parity held as one char.
        o.parities.clear();
        for (const std::string& item : SplitCommas(a)) {
            char parity = 0;
            if (!ParseParity(item, parity)) return bad("--parities (none, odd, even)");
            o.parities.push_back(parity);
        }
        if (o.parities.empty()) return bad("--parities");
        KeepFirstOfEach(o.parities);
        break;
    case IDS:
        if (!ParseIds(a, o.ids)) return bad("--ids (1..254, for example 1-20,37)");
        break;
    case INPUTS:
        if (!ParseRangeList(a, 0, 3, o.checkInputs)) return bad("--inputs (0..3, for example 0-3 or 0,2)");
        break;
    case POINTS:
        if (!ParseLoopPoints(a, o.checkPoints)) return bad("--points (% of the span, 0..100, for example 0,50,100)");
        break;
    case DOWN: o.checkDown = true; break;
    case TOLERANCE:
        // The floor of 0.001 is what "above 0" comes to. For --tolerance2 and --hysteresis-limit
        // it also keeps a typed value apart from 0, as CheckCommand takes only a value above 0 as
        // one that was given.
        if (!ParseDecimal(a, 0.001, 100, o.tolerancePct)) return bad("--tolerance (% of the span, above 0)");
        break;
    case TOLERANCE2:
        if (!ParseDecimal(a, 0.001, 100, o.adjustPct)) return bad("--tolerance2 (% of the span, above 0)");
        break;
    case SETTLE:
        if (!ParseDecimal(a, 0.1, 600, o.settleSeconds)) return bad("--settle (0.1..600 s)");
        break;
    case EQUIPMENT_ACCURACY: {
        // Its unit is checked against the module's once it is known: here only the form.
        EquipmentAccuracy parsed;
        std::string why, whyVolts;
        // Milliamperes are tried first, and volts only when that fails, so one good reading is
        // enough. A text that fits neither is reported with the reason from the first try. The
        // comma in the return sets `error` and then yields false. `parsed` is dropped, and the
        // text itself is what is stored.
        if (!ParseEquipmentAccuracy(a, InputUnit::MilliAmpere, parsed, why) &&
            !ParseEquipmentAccuracy(a, InputUnit::Volt, parsed, whyVolts))
            return error = "--equipment-accuracy " + a + ": " + why, false;
        o.equipmentAccuracy = a;
        break;
    }
    case DECISION_RULE:
        if (!ParseDecisionRule(a, o.decisionRule)) return bad("--decision-rule (simple or guard-band)");
        break;
    case HYSTERESIS_LIMIT:
        if (!ParseDecimal(a, 0.001, 100, o.hysteresisLimitPct)) return bad("--hysteresis-limit (% of the span, above 0)");
        break;
    case HMI:
        if (a != "ask") return bad("--hmi (ask: the control system's reading is asked at each point)");
        o.askControlSystem = true;
        break;
    case HMI_TOLERANCE:
        if (!ParseDecimal(a, 0.001, 100, o.controlSystemTolerancePct))
            return bad("--hmi-tolerance (% of the process range, above 0)");
        break;
    case AUTO: o.autoCapture = true; break;
    case TAG:
        // The one option whose value has two forms, by command: module IDs with names for read,
        // inputs with loop tags otherwise. This works because ParseCli sets o.command before it
        // reads the first option.
        if (o.command == "read") {
            if (!ParseModuleTags(a, o.moduleTags)) return bad("--tag (a name, or ID=NAME,..., for example 3=PANEL3-07)");
        } else if (!ParseLoopTags(a, o.tags)) {
            return bad("--tag (INPUT=TAG,..., for example 0=FT-101,1=PT-102)");
        }
        break;
    case HA_DISCOVERY:
        // The value is optional, and getopt_long takes an optional one only when it is joined by
        // '='. "--ha-discovery D" therefore leaves D as a word of its own, which ParseCli reports
        // as unexpected. `hasValue` tells "no value" from an empty one, as `a` is "" for both.
        o.haDiscovery = hasValue ? a : "homeassistant";
        // The message that CheckTopicPrefix may have put in `error` is replaced by that of bad(),
        // which names the option and shows its form.
        if (!CheckTopicPrefix(o.haDiscovery, error)) return bad("--ha-discovery (a topic prefix, for example homeassistant)");
        break;
    case HA_DISCOVERY_REMOVE: o.haDiscoveryRemove = true; break;
    case SPARKPLUG: {
        // The first slash separates: "Plant1/Line1" gives the group Plant1 and the node Line1. Any
        // further slash stays in the node's part and is left to CheckSparkplugId to judge.
        const size_t slash = a.find('/');
        if (slash == std::string::npos) return bad("--sparkplug (GROUP/EDGE_NODE, for example Plant1/Line1)");
        o.sparkplugGroup = a.substr(0, slash);
        o.sparkplugNode = a.substr(slash + 1);
        std::string why;
        if (!CheckSparkplugId(o.sparkplugGroup, why))
            return error = "--sparkplug " + a + ": the group ID " + why, false;
        if (!CheckSparkplugId(o.sparkplugNode, why))
            return error = "--sparkplug " + a + ": the edge node ID " + why, false;
        break;
    }
    case SPARKPLUG_HOST: {
        std::string why;
        if (!CheckSparkplugId(a, why)) return error = "--sparkplug-host " + a + ": the host ID " + why, false;
        o.sparkplugHost = a;
        break;
    }
    case SPARKPLUG_ONLY: o.sparkplugOnly = true; break;
    case PLAN: o.planPath = a; break;
    case PANEL: o.panelName = a; break;
    case SITE: o.site = a; break;
    case PROJECT: o.project = a; break;
    case WAIT_FOR_PORT: o.waitForPort = true; break;
    case DEADBAND:
        // 0 is a value here, unlike for the tolerances: every movement of an input is then more
        // than the band.
        if (!ParseDecimal(a, 0, 1000, o.deadband)) return bad("--deadband (0..1000, in the module's unit)");
        break;
    case MAX_AGE:
        // The upper limit is one day, as it is for the other options in seconds that end at 86400.
        if (!ParseDecimal(a, 0.1, 86400, o.maxAgeSeconds)) return bad("--max-age (0.1..86400 s)");
        break;
    case STATS_INTERVAL:
        return Integer(1, 86400, o.statsIntervalSeconds, "--stats-interval (1..86400 s)");
    case OFFLINE_AFTER:
        return Integer(1, 1000, o.offlineAfter, "--offline-after (1..1000 failed reads)");
    case FRAME_GAP:
        // A decimal and not a whole number, because the silences in question are fractions of a
        // millisecond apart: the help gives 1.75 ms for lines above 19200 baud.
        if (!ParseDecimal(a, 0, 1000, o.frameGapMs)) return bad("--frame-gap (0..1000 ms)");
        break;
    case OPEN_SETTLE:
        return Integer(0, 60000, o.openSettleMs, "--open-settle (0..60000 ms)");
    case CHECK: o.checkPlan = true; break;
    case YES: o.assumeYes = true; break;
    case ONLY: o.onlyTag = a; break;
    case RANGE:
        if (!ParseProcessRanges(a, o.ranges)) return bad("--range (INPUT=LOW..HIGH UNIT,..., for example 0=0..250 m3/h)");
        break;
    case TECHNICIAN: o.technician = a; break;
    case EQUIPMENT: o.equipment = a; break;
    case KIND:
        if (a != "initial" && a != "periodic") return bad("--kind (initial, periodic)");
        o.kind = a;
        // Remembered apart from the value, since "initial" is also what applies when nothing was
        // typed.
        o.kindGiven = true;
        break;
    case WORK_ORDER: o.workOrder = a; break;
    case ASSET: o.asset = a; break;
    case WITNESS: o.witness = a; break;
    case APPROVER: o.approver = a; break;
    case EQUIPMENT_MODEL: o.equipmentModel = a; break;
    case EQUIPMENT_SERIAL: o.equipmentSerial = a; break;
    case EQUIPMENT_CERT: o.equipmentCertificate = a; break;
    case EQUIPMENT_DUE:
        // Only the form and the calendar are judged here. Whether the date has passed is a
        // separate question, and --allow-overdue bears on that one.
        if (!IsCalendarDate(a)) return bad("--equipment-due (a date, YYYY-MM-DD)");
        o.equipmentDue = a;
        break;
    case ALLOW_OVERDUE: o.allowOverdue = true; break;
    case PREVIOUS: o.previousPath = a; break;
    case RECORD_CMMS: o.recordCmmsPath = a; break;
    case CSV_BOM: o.csvBom = true; break;
    case RECORD: o.recordPath = a; break;
    case RECORD_CSV: o.recordCsvPath = a; break;
    case RECORD_HTML: o.recordHtmlPath = a; break;
    case FIRST: o.first = true; break;
    case NEW_ID:
        // newId is touched only after the number has passed, so a refused value never reaches it.
        if (!ParseInt(a, 1, 254, v)) return bad("--new-id (1..254)");
        o.newId = static_cast<int>(v);
        break;
    case NEW_BAUD: {
        // Parsed into a local first, so that newBaud is set by a good rate and by nothing else;
        // --new-parity below does the same. That matters because a setting in these fields is one
        // that `set` is asked to write.
        uint32_t baud = 0;
        if (!ParseModuleBaud(a, baud)) return bad("--new-baud (" + BaudList() + ")");
        o.newBaud = baud;
        break;
    }
    case NEW_PARITY: {
        char parity = 0;
        if (!ParseParity(a, parity)) return bad("--new-parity (none, odd, even)");
        o.newParity = parity;
        break;
    }
    case MODE:
    case NEW_MODE:
        // --mode and --new-mode both end up here, and the complaint speaks of --new-mode for
        // either. The text has to equal the spelling that ModeText gives, letter for letter, so
        // "4-20ma" is refused.
        if (a == ModeText(Mode::ZeroToTwenty, ModeSpelling::Velmor)) o.newMode = Mode::ZeroToTwenty;
        else if (a == ModeText(Mode::FourToTwenty, ModeSpelling::Velmor)) o.newMode = Mode::FourToTwenty;
        else return bad("--new-mode (0-20mA, 4-20mA)");
        break;
    case FORCE: o.force = true; break;
    case SERVER_FOLLOWS: o.serverFollows = true; break;
    case INTERVAL:
        // The upper limit is one day in milliseconds: 24 x 60 x 60 x 1000 = 86400000, which fits
        // in 32 bits.
        return Integer(0, 86400000, o.intervalMs, "--interval (0..86400000 ms; 0: back to back)");
    case COUNT:
        // The limit of a thousand million stays within a signed 32-bit number, whose largest is
        // 2147483647.
        return Integer(0, 1000000000, o.count, "--count (0..1000000000; 0: until interrupted)");
    case CSV: o.csv = true; break;
    case ABSENT_RETRY:
        return Integer(1, 86400, o.absentRetrySeconds, "--retry-absent (1..86400 s)");
    case MQTT: o.mqttUrl = a; break;
    case MODBUS_SERVER:
        // The address and its TLS flag are written together, so a second --modbus-server replaces
        // both and never leaves the flag of the first with the address of the other. CheckTls
        // reads the flag later; --line-access keeps a pair of its own.
        if (!ListenAddress(a, o.modbusServer, o.modbusServerTls))
            return bad("--modbus-server (HOST:PORT, [ADDRESS]:PORT, mbaps://HOST[:PORT])");
        break;
    case TLS_CERT: o.tlsCert = a; break;
    case TLS_KEY: o.tlsKey = a; break;
    case TLS_CA: o.tlsCa = a; break;
    case LOG_REPEAT:
        return Integer(1, 86400, o.logRepeatSeconds, "--log-repeat (1..86400 s)");
    case LINE_ACCESS:
        if (!ListenAddress(a, o.lineAccess, o.lineAccessTls))
            return bad("--line-access (HOST:PORT, [ADDRESS]:PORT, mbaps://HOST[:PORT])");
        break;
    case LINE_ACCESS_WRITES: o.lineAccessWrites = true; break;
    case CLIENT_IDLE:
        return Integer(1, 86400, o.clientIdleSeconds, "--client-idle (1..86400 s)");
    case MQTT_CAFILE: o.mqttCafile = a; break;
    case MQTT_CERT: o.mqttCert = a; break;
    case MQTT_KEY: o.mqttKey = a; break;
    case TOPIC_PREFIX: o.topicPrefix = a; break;
    case MQTT_USER: o.mqttUser = a; break;
    case MQTT_PASSWORD_FILE: o.mqttPasswordFile = a; break;
    case MQTT_QUEUE:
        return Integer(1, 10000000, o.mqttQueue, "--mqtt-queue (1..10000000 samples)");
    case 'h':
    case HELP: o.help = true; break;
    case VERSION: o.version = true; break;
    default: break;
    }
    return true;
}

// What each command needs besides its options' own values; the defaults that follow from them.
bool CheckCommand(CliOptions& o, const Given& given, std::string& error)
{
    // `ports` works on the port map and opens no line of its own, so it alone can do without.
    // ParseCli returns before this point for --help and --version, which therefore need no port
    // either.
    if (o.command != "ports" && o.port.empty()) {
        error = "--port is needed";
        return false;
    }
    // COM numbers of the port map are 1..64; anything else that starts so is a slip, not a path.
    long v = 0;
    // Applies only to COM followed by digits and nothing else, so "COM7x" goes on as a path. The
    // length is tested because all_of is true for an empty range, and a bare "COM" would otherwise
    // count as a number. The lambda takes an unsigned char since isdigit is not defined for
    // negative values.
    if (o.port.size() > 3 && o.port.compare(0, 3, "COM") == 0 &&
        std::all_of(o.port.begin() + 3, o.port.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
        // Only the limits are of interest: COM0 and COM65 are refused, `v` is not used again, and
        // o.port stays the text as typed.
        if (!ParseInt(o.port.substr(3), 1, 64, v)) {
            error = "bad --port: '" + o.port + "' (COM1..COM64)";
            return false;
        }
    }
    if (o.command == "set" && !o.SetOptions::Any()) {
        error = "set needs --new-id, --new-baud, --new-parity or --new-mode";
        return false;
    }
    if (o.command == "loopcheck" || o.command == "commission") {
        if (o.command == "loopcheck" && o.recordPath.empty()) {
            error = "loopcheck needs --record FILE.json";
            return false;
        }
        // A --tolerance2 that was not given is 0 or less and skips the test. The two have to
        // differ, as a point passes "with a note" only between them: --tolerance 0.5 with
        // --tolerance2 0.5 is refused. Tested here, after all the options, so either may come
        // first on the line.
        if (o.adjustPct > 0 && o.adjustPct <= o.tolerancePct) {
            error = "--tolerance2 is a wider band than --tolerance";
            return false;
        }
        // The guard band takes the uncertainty off the tolerance, and the uncertainty comes from
        // the calibrator's accuracy, so without it there would be no band to apply.
        if (o.decisionRule == DecisionRule::GuardBand && o.equipmentAccuracy.empty()) {
            error = "--decision-rule guard-band needs --equipment-accuracy: the guard band is the uncertainty";
            return false;
        }
        // Hysteresis compares a point's reading on the way up with the one on the way down; with
        // no way down there is nothing to hold the limit against.
        if (o.hysteresisLimitPct > 0 && !o.checkDown) {
            error = "--hysteresis-limit goes with --down: hysteresis is read on the way down";
            return false;
        }
        // "Given" is 0 or more in this field, where for the tolerances above it is more than 0.
        // Its default therefore has to stay negative: a default of 0 would bring this error up on
        // every loop check without --hmi.
        if (o.controlSystemTolerancePct >= 0 && !o.askControlSystem) {
            error = "--hmi-tolerance goes with --hmi ask";
            return false;
        }
        // For loopcheck alone, since --range is an option of that command only and a commission
        // plan has range columns of its own. The first input with no range is named: --inputs 0,2
        // with --range for 0 alone complains about AI2.
        if (o.askControlSystem && o.command == "loopcheck")
            for (const int input : o.checkInputs)
                if (!o.ranges.count(input)) {
                    error = "--hmi ask needs --range for AI" + std::to_string(input) +
                            ": the control system's reading is in the loop's process unit";
                    return false;
                }
    }
    if (o.command == "commission") {
        if (o.planPath.empty()) {
            error = "commission needs --plan FILE.csv";
            return false;
        }
        // --check sets nothing and runs no loop check, so a folder for records is optional with
        // it.
        if (o.recordPath.empty() && !o.checkPlan) {
            error = "commission needs --record DIR (a folder for the records)";
            return false;
        }
        // Filled here, in rising order, before the general default further down would put the
        // scan's order in. The text is fixed and well formed, so the answer of ParseIds need not
        // be looked at.
        if (o.ids.empty()) ParseIds("1-254", o.ids);
    }
    // Asks what was typed, not what the fields hold: o.id has a value even without --id, so the
    // fields could not show the clash.
    if (o.command == "read" && WasGiven(given, ID) && WasGiven(given, IDS)) {
        error = "--id and --ids cannot go together";
        return false;
    }
    // A bare name sits under the key 0 and says nothing of which module it means. It is refused
    // beside --ids even when that lists a single module.
    if (o.command == "read" && o.moduleTags.count(0) && WasGiven(given, IDS)) {
        error = "--tag with --ids names each module: ID=NAME,...";
        return false;
    }
    // From here on defaults are filled in, for any command. It comes after the checks above, and
    // it turns an empty list, which has meant "not given" so far, into one that can be walked as
    // it is.
    if (o.bauds.empty()) o.bauds = ScanBaudOrder();
    if (o.parities.empty()) o.parities = ScanParityOrder();
    // For read, the one module of --id becomes a list of one, so "read --id 7" leaves ids as {7}
    // and polling can go by the list alone. Other commands get the scan's order of IDs.
    if (o.ids.empty()) o.ids = o.command == "read" ? std::vector<int>{o.id} : ScanIdOrder();
    return true;
}

// The broker's options go with --mqtt, and with each other.
// Modbus/TCP Security's files go with an mbaps:// listener, and it needs them.
bool CheckTls(const CliOptions& o, std::string& error)
{
    const bool secure = o.modbusServerTls || o.lineAccessTls;
    // The port itself can be a TLS connection too, with any command. That is why the --tls options
    // have no owner in the table and are judged here by what would use them.
    const bool secureGateway = o.port.rfind("modbus+tls://", 0) == 0;
    // Files that no TLS connection would read are an error, so that nobody takes a plain line for
    // a secured one because the options were accepted.
    if (!secure && !secureGateway && (!o.tlsCert.empty() || !o.tlsKey.empty() || !o.tlsCa.empty())) {
        error = "--tls-cert, --tls-key and --tls-ca go with a modbus+tls:// port or an mbaps:// --modbus-server or "
                "--line-access";
        return false;
    }
#ifdef _WIN32
    // Comes before the test for --tls-ca, so that on Windows the user learns at once that the
    // scheme is not there, and is not first sent to find a certificate.
    if (secureGateway) {
        error = "modbus+tls:// is not in the Windows build of velmor, which has no TLS library";
        return false;
    }
#endif
    // Only the CA is required, since without it the gateway's certificate could not be checked. A
    // certificate of ours depends on whether the gateway asks for one, which cannot be known here.
    if (secureGateway && o.tlsCa.empty()) {
        error = "modbus+tls:// needs --tls-ca (the CA that signs the gateway's certificate), and for a gateway that "
                "asks for ours --tls-cert";
        return false;
    }
#ifdef _WIN32
    if (secure) {
        error = "mbaps:// is not in the Windows build of velmor, which has no TLS library";
        return false;
    }
#endif
    // A listener has to show a certificate and check those of its clients, so it needs both files.
    // The key is not asked for, because the help lets it come from a systemd credential instead of
    // --tls-key.
    if (secure && (o.tlsCert.empty() || o.tlsCa.empty())) {
        error = "mbaps:// needs --tls-cert (ours) and --tls-ca (the CA that signs the clients)";
        return false;
    }
    if (o.lineAccessTls && o.lineAccessWrites) {
        error = "--line-access-writes is for plain TCP: over mbaps:// the engineer role writes";
        return false;
    }
    return true;
}

// Works in two halves. Up to the return for an empty URL it refuses options that have no broker or
// no Sparkplug node to act on; after that the URL is parsed, and the options that depend on its
// scheme are judged. It also fills in one default, the discovery prefix for a removal, which is
// why `o` is not const.
bool CheckMqtt(CliOptions& o, const Given& given, std::string& error)
{
    // Asked of the list of typed options, so that one typed with an empty value still counts,
    // where a test of its field for being empty would miss it.
    const bool mqttOption = WasGiven(given, MQTT_CAFILE) || WasGiven(given, TOPIC_PREFIX) ||
                            WasGiven(given, MQTT_USER) || WasGiven(given, MQTT_PASSWORD_FILE) ||
                            WasGiven(given, MQTT_QUEUE);
    if (mqttOption && o.mqttUrl.empty()) {
        error = "--mqtt-cafile, --topic-prefix, --mqtt-user, --mqtt-password-file and --mqtt-queue go with --mqtt";
        return false;
    }
    if ((WasGiven(given, MQTT_CERT) || WasGiven(given, MQTT_KEY)) && o.mqttUrl.empty()) {
        error = "--mqtt-cert and --mqtt-key go with --mqtt";
        return false;
    }
    // haDiscoveryRemove can be read directly, as only its option sets it. --ha-discovery goes by
    // the list, like the options above.
    if ((WasGiven(given, HA_DISCOVERY) || o.haDiscoveryRemove) && o.mqttUrl.empty()) {
        error = "--ha-discovery and --ha-discovery-remove go with --mqtt";
        return false;
    }
    // A removal has to know the prefix under which the modules were announced. One typed with
    // --ha-discovery=D stays; the default is filled in only when there is none. This stands before
    // the --sparkplug-only test, which can then refuse a removal as well by looking at haDiscovery
    // alone.
    if (o.haDiscoveryRemove && o.haDiscovery.empty()) o.haDiscovery = "homeassistant";
    if (!o.sparkplugGroup.empty() && o.mqttUrl.empty()) {
        error = "--sparkplug goes with --mqtt";
        return false;
    }
    // An empty group is taken to mean that --sparkplug was not given, so a host to wait for or
    // "Sparkplug alone" would have nothing to apply to.
    if ((WasGiven(given, SPARKPLUG_HOST) || o.sparkplugOnly) && o.sparkplugGroup.empty()) {
        error = "--sparkplug-host and --sparkplug-only go with --sparkplug";
        return false;
    }
    // Refused, not ignored: with Sparkplug alone neither option could have an effect, and the user
    // would wait for topics that never come.
    if (o.sparkplugOnly && (!o.haDiscovery.empty() || WasGiven(given, TOPIC_PREFIX))) {
        error = "--ha-discovery and --topic-prefix are velmor's own topics, which --sparkplug-only leaves out";
        return false;
    }
    // All that follows needs a broker's URL, and the options that make no sense without one have
    // been refused above.
    if (o.mqttUrl.empty()) return true;
    MqttTarget target;
    // `target` is wanted only for its `tls` flag and then dropped; o.mqttUrl keeps the text. A bad
    // URL is reported in the words of ParseMqttUrl.
    if (!ParseMqttUrl(o.mqttUrl, target, error)) return false;
    if (!o.mqttCafile.empty() && !target.tls) {
        error = "--mqtt-cafile goes with an mqtts:// broker";
        return false;
    }
    if ((!o.mqttCert.empty() || !o.mqttKey.empty()) && !target.tls) {
        error = "--mqtt-cert and --mqtt-key go with an mqtts:// broker";
        return false;
    }
    // The rule runs one way only. A certificate without --mqtt-key is accepted, as its key can be
    // the systemd credential that the help names.
    if (!o.mqttKey.empty() && o.mqttCert.empty()) {
        error = "--mqtt-key goes with --mqtt-cert";
        return false;
    }
    // Checked only when typed. Without the option the prefix is still to be made from the port's
    // name, as the help says, and there is nothing to judge yet.
    if (WasGiven(given, TOPIC_PREFIX) && !CheckTopicPrefix(o.topicPrefix, error)) return false;
    // Again one way only: a user without a password file is fine, since the password can also come
    // from the environment or a systemd credential.
    if (!o.mqttPasswordFile.empty() && o.mqttUser.empty()) {
        error = "--mqtt-password-file goes with --mqtt-user";
        return false;
    }
    return true;
}

} // namespace

// Looks up a name written without its dashes. It has to match in full, whereas getopt_long also
// takes an abbreviation that fits one option only. `takes` is left alone when the answer is false.
bool IsLongOption(const std::string& name, OptionValue& takes)
{
    for (const option* o = LongOptions(); o->name; ++o)
        if (name == o->name) {
            // Puts getopt's three numbers into the program's own enum, so that a caller need not
            // include getopt.h.
            takes = o->has_arg == no_argument         ? OptionValue::None
                    : o->has_arg == optional_argument ? OptionValue::Optional
                                                      : OptionValue::Required;
            return true;
        }
    return false;
}

// Runs in a fixed order: the command word, the options one at a time, left-over words, help or
// version, then the rules between options. `o` should come in with its defaults, as only what is
// typed is overwritten. On false it can be partly filled and only `error` is of use.
bool ParseCli(int argc, char** argv, CliOptions& o, std::string& error)
{
    int first = 1;
    // The command has to be the first word. In "velmor --port P scan" the first word is an option,
    // so no command is taken, and `scan` is reported further down as an unexpected argument.
    if (argc > 1 && argv[1][0] != '-') {
        o.command = argv[1];
        first = 2;
    }
    // The words after the command, as pointers into argv and not copies, so optarg will point
    // there too. "velmor read --id 3" becomes velmor, --id, 3.
    std::vector<char*> args(argv + first, argv + argc);
    // getopt_long takes the first entry for the program's name and starts with the second, so
    // without this the first option would be skipped.
    args.insert(args.begin(), argv[0]);
    // Closes the array with a null as argv itself does. It is not a word, which is why the counts
    // below use size() - 1.
    args.push_back(nullptr);
    // 0 and not 1: with the GNU library this makes getopt start over completely, so ParseCli can
    // be called again with other words. optind and opterr are globals of the process, so two
    // parses must not run at the same time.
    optind = 0;
    // Stops getopt from printing complaints of its own; the caller gets them through `error`.
    opterr = 0;
    // An int and not a char, as the option codes start at 256 and the end of the options is -1.
    int c;
    Given given;
    // "+": options end at the first word that is not one; ":": a missing value is told apart.
    while ((c = getopt_long(static_cast<int>(args.size()) - 1, args.data(), "+:h", LongOptions(), nullptr)) != -1) {
        // The option as typed: "--port x" leaves the value as the last word, "--port=x" does not.
        const size_t last = static_cast<size_t>(optind) - 1;
        // The pointers are compared, not the texts. For "--port x" optarg is the very pointer in
        // args[last], so the option is the word before it. For "--port=x" it points into the
        // middle of args[last], and that word is the option itself.
        const std::string written = (optarg && optarg == args[last] && last > 0) ? args[last - 1] : args[last];
        if (c == ':') {
            // A required value can be missing only when the option is the last word, since any
            // word after it would have been taken as the value. args[last] is therefore the
            // option.
            error = "option '" + std::string(args[last]) + "' needs a value";
            return false;
        }
        // Turned into the long option's code before the lookup below, because 'h' has no row in
        // the table and would be reported as unknown.
        if (c == 'h') c = HELP;
        // What arrives here without a row is getopt's '?'. It stands for a name it does not know,
        // an abbreviation that fits several options, and a value joined to an option that takes
        // none, such as "--json=1".
        if (!SpecOf(c)) {
            error = std::string("unknown option '") + args[last] + "'";
            return false;
        }
        // Cut at the '=', so "--port=x" is kept as "--port" and later messages name the option
        // without its value. With no '=' find gives npos, and substr keeps the whole word.
        given.emplace_back(c, written.substr(0, written.find('=')));
        // A missing optarg is passed as "" with `hasValue` false, so ApplyOption never meets a
        // null. Options are applied as they come: for a plain field given twice, the later value
        // stands.
        if (!ApplyOption(c, optarg ? optarg : "", optarg != nullptr, o, error)) return false;
    }
    // The '+' made getopt stop at the first word that is no option, and optind now stands on it.
    // Options typed after such a word were not read at all, so going on would lose them silently.
    if (optind < static_cast<int>(args.size()) - 1) {
        error = std::string("unexpected argument '") + args[static_cast<size_t>(optind)] + "'";
        return false;
    }
    // Returns before the command is checked, so "velmor --help" works with no command, and "velmor
    // set --help" without a port. An option that is bad in itself has already failed above, even
    // beside --help.
    if (o.help || o.version) return true;
    if (!KnownCommand(o.command)) {
        // The command is empty when there were no words, or when the first one was an option or an
        // empty text.
        error = o.command.empty() ? "no command" : "unknown command '" + o.command + "'";
        return false;
    }
    // Goes through the options in the order typed, so the first that does not belong is the one
    // reported. It waits until the command is known to exist, or an unknown command would be
    // blamed on its options.
    for (const auto& [option, written] : given)
        if (!BelongsToCommand(option, written, o.command, error)) return false;
    // && stops at the first failure, so `error` holds the message of the check that failed and no
    // later one writes over it. The three run only for a known command whose options all belong to
    // it.
    return CheckCommand(o, given, error) && CheckMqtt(o, given, error) && CheckTls(o, error);
}

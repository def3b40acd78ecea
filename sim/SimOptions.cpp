/*
 * Turns the command line into an Options, or refuses it with the reason on standard error.
 * ParseOptions takes the options in the order given, so the last of a repeated option stands,
 * except --module, whose entries add up. Checks that involve more than one option wait until the
 * scan is over, so that the order on the command line does not matter to them. The panel plan is
 * read before the ID and input checks, because it replaces the first module's settings, which
 * those checks use. Help and version end the scan at once, without these checks.
 */
#include "SimOptions.h"

#include "NetworkEndpoint.h"

#include "ModuleCatalogue.h"
#include "ModuleSelections.h"
#include "PanelPlan.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// Goes to standard output for --help and to standard error after an option getopt_long does not
// accept. The ranges and defaults named here are written out again in ParseOptions, ParseModule
// and the initial values of Options and ModuleSettings; nothing ties them together, so change both
// sides at once.
const char* const kUsage = R"(usage: velmor-sim [options]

A simulated KVT-6150 analog input module answering Modbus RTU (functions 3 and 6).

Module:
  --model I20|V10        KVT-6150-I20 (registers 0x00A0..0x00A3) or KVT-6150-V10
                         (0x00A0..0x00A2); default I20
  --id N                 module ID 1..254 (default 1)
  --baud B               1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 (default 9600)
  --parity P             none, odd or even (default none); a pseudo-terminal carries no
                         parity bit, so on one this is the module's setting only
  --baud-index N         the same as an index 0..7 into the baud rates above
  --parity-index N       the same as an index 0..2 = none, odd, even
  --mode N               0 = 0~20mA, 1 = 4~20mA (default 0)
  --inputs A,B,C,D       fixed raw inputs AI0..AI3, thousandths of mA or V (default
                         4000,8000,12000,20000 on an I20, 2000,4000,6000,8000 on a V10,
                         whose inputs stay within 0..10000)
  --waveform             slow waveform per channel (4..20 mA or 0..10 V over a minute),
                         a loop signal that the module converts by the mode it has at
                         each read (as --control's signals are)
  --control FIFO         play the calibrator on the first module's loops: lines written to
                         the named pipe FIFO (made when absent) set them, one a line:
                         "AI1 12.000 mA" (or "AI1 7.5 V" on a V10), "AI1 raw 10000",
                         "noise 0.005" (each reading off by up to this much), "ramp 1.5"
                         (new signals are reached over this many seconds), "hysteresis
                         0.05" (a signal reached from above reads this much higher). The loops start
                         at the default inputs (4, 8, 12, 20 mA or 2, 4, 6, 8 V)
  --module KEY=V,...     one more module on the same line (repeatable), with keys id,
                         model (I20|V10), baud, parity (none|odd|even), baud-index,
                         parity-index, mode, late (ignores its first N requests: still
                         starting up), answers (falls silent for good after answering N),
                         pause (N:M: after answering N, ignores the next M, then answers
                         again: a module that drops out a while);
                         for example --module id=5,model=V10,baud=19200.
                         Each answers only its own ID, and only what was sent at its baud
                         rate (on a pseudo-terminal, the speed the other end set).
                         No two modules on the line may have the same ID
  --panel N              a panel being commissioned: N modules plugged in one at a time.
                         The first is on the line at the module's setting (--id, --baud,
                         --parity: the factory's ID 1, 9600 baud, no parity by default); each
                         next one appears there once the one before has been set away from
                         it (another ID, baud rate or parity), and the ones set stay on the
                         line. With --control every module's loops follow the calibrator
  --panel-plan FILE      the panel of a commissioning plan (velmor commission's CSV): its
                         modules plugged in one at a time as with --panel, each of its
                         planned model, at the module's setting or the row's factory_*

Line:
  --com N                link the new pseudo-terminal as COM N (default: first free number)
  --links-dir DIR        the port map's links directory (default: the per-user one)
  --device PATH          serve on this serial device instead of a new pseudo-terminal
  --listen URL           offer the line on TCP too, as a serial device server does, one
                         client at a time: tcp://HOST:PORT (raw) or rfc2217://HOST:PORT
                         (Telnet; the client's line settings applied and confirmed)
  --pace                 on a pseudo-terminal, send replies at the configured baud rate
                         (10 bit times a byte, 11 with parity); a reply begins when the
                         request would have ended on a real line (its wire time after its
                         first byte came), and right then: no turnaround of its own

Faults (for tests):
  --delay MS             wait before every reply
  --delay-every N        wait (--delay) only before every Nth reply
  --numbered             AI0..AI3 read the number of requests the module has heard,
                         this one included, so each reply names its request
  --corrupt-check        send replies with a wrong second check byte
  --corrupt-every N      send only every Nth reply with a wrong second check byte
  --truncate N           send only the first N bytes of every reply
  --garbage N            send N random bytes before every reply
  --silent               receive, but never answer
  --drop-every N         leave every Nth request for this line unanswered
  --strict-gap           ignore a request that begins sooner than the line's silence (3.5
                         characters up to 19200 baud, 1.75 ms above) after the reply before
                         it ended on the wire, as modules that keep the serial-line guide do
                         (with --pace, the reply ends when its last byte is sent)

  --verbose              print every frame received and sent, in hex
  -h, --help             this text
  --version              the program's version
)";

namespace {

// Reads a whole decimal number of at most `max`; `out` is written only on success, so callers keep
// their old value when it fails.
bool ParseUnsigned(const char* text, unsigned long max, unsigned long& out)
{
    char* end = nullptr;
    // strtoul sets errno when a number overflows but does not clear it otherwise, so an older
    // error would make a good number look bad.
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    // `end == text` catches empty text and text without digits, and `*end` catches a tail such as
    // the x of "12x". The bound also stops "-1", which strtoul accepts and wraps round to
    // ULONG_MAX.
    if (errno || !end || *end || end == text || v > max) return false;
    out = v;
    return true;
}

// Finds the index that the module's settings keep in place of the rate itself; `index` is left
// alone for a rate the module does not have, such as 14400.
bool BaudIndexOf(unsigned long rate, uint8_t& index)
{
    // The test before the cast keeps a rate too large for 32 bits from being cut down to a valid
    // one: 4294976896 would turn into 9600.
    const int found = rate <= UINT32_MAX ? ModuleBaudIndex(static_cast<uint32_t>(rate)) : -1;
    if (found < 0) return false;
    index = static_cast<uint8_t>(found);
    return true;
}

// The match is exact, so "Even" is refused. The position in the name table is the parity index
// itself, the same 0..2 that --parity-index takes.
bool ParityIndexOf(const std::string& name, uint8_t& index)
{
    for (uint8_t k = 0; k < 3; ++k)
        if (name == MODULE_PARITY_NAMES[k]) {
            index = k;
            return true;
        }
    return false;
}

// "id=5,model=V10,baud=19200" -> settings (the defaults for what is not given).
bool ParseModule(const std::string& text, ModuleSettings& m)
{
    // Items are taken from left to right and a later key overrides an earlier one:
    // "baud=9600,baud-index=4" ends with index 4. Empty text gives no item at all and leaves the
    // defaults.
    std::stringstream items(text);
    std::string item;
    unsigned long v = 0, w = 0;
    // Each test below joins the key with the parsing of its value, so a known key with a bad value
    // fails its own branch, matches no other and ends in the final `return false`. The branches
    // with an empty body have nothing left to do, since their helper has already stored the value
    // in `m`.
    while (std::getline(items, item, ',')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "id" && ParseUnsigned(value.c_str(), 254, v) && v >= 1)
            m.id = static_cast<uint8_t>(v);
        else if (key == "model" && ParseModelName(value, m.model)) {
        } else if (key == "baud" && ParseUnsigned(value.c_str(), 115200, v) && BaudIndexOf(v, m.baudIndex)) {
        } else if (key == "baud-index" && ParseUnsigned(value.c_str(), 7, v))
            m.baudIndex = static_cast<uint8_t>(v);
        else if (key == "parity" && ParityIndexOf(value, m.parityIndex)) {
        } else if (key == "parity-index" && ParseUnsigned(value.c_str(), 2, v))
            m.parityIndex = static_cast<uint8_t>(v);
        else if (key == "mode" && ParseUnsigned(value.c_str(), 1, v))
            m.mode = static_cast<uint8_t>(v);
        else if (key == "late" && ParseUnsigned(value.c_str(), 1000000000, v))
            m.lateBy = static_cast<long>(v);
        else if (key == "answers" && ParseUnsigned(value.c_str(), 1000000000, v))
            m.answers = static_cast<long>(v);
        else if (key == "pause" && value.find(':') != std::string::npos &&
                 ParseUnsigned(value.substr(0, value.find(':')).c_str(), 1000000000, v) &&
                 ParseUnsigned(value.substr(value.find(':') + 1).c_str(), 1000000000, w)) {
            // Both halves are parsed before either is stored. "pause=3:2" gives 3 answers and then
            // 2 ignored requests; "3:2:1" is refused, because the second half, "2:1", is not a
            // number.
            m.pauseAfter = static_cast<long>(v);
            m.pauseFor = static_cast<long>(w);
        }
        else
            return false;
    }
    return true;
}

// The plan's modules as they come new: the module's setting (--id, --baud, --parity) with the
// planned model, or the row's own factory setting.
bool ReadPanelPlan(Options& o)
{
    std::ifstream in(o.panelPlan, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that did not open leaves its failure set on `in`, so testing after the copy is
    // enough. An empty file marks only `text` as failed, and so goes on to the parser.
    if (!in) {
        std::fprintf(stderr, "velmor-sim: --panel-plan %s cannot be read\n", o.panelPlan.c_str());
        return false;
    }
    std::vector<PlannedModule> plan;
    std::vector<PlanError> errors;
    if (!ParsePanelPlan(text.str(), plan, errors)) {
        // Every error of the plan is printed, not just the first, so that a plan can be corrected
        // in one go.
        for (const PlanError& e : errors) std::fprintf(stderr, "velmor-sim: %s\n", e.Text(o.panelPlan).c_str());
        return false;
    }
    for (const PlannedModule& p : plan) {
        // Each row starts from a copy of the command line's setting, so --id, --baud, --parity and
        // --mode reach the modules whose row gives no factory setting.
        ModuleSettings m = o.settings;
        m.model = p.model;
        // Zero in a factory field means that the row does not give it, and the command line's
        // value stays.
        if (p.factoryId) m.id = static_cast<uint8_t>(p.factoryId);
        // The lookup answers with a negative number for an unknown rate, which the cast would turn
        // into a large index; the rate has to be one the module knows by the time it gets here.
        if (p.factoryBaud) m.baudIndex = static_cast<uint8_t>(ModuleBaudIndex(p.factoryBaud));
        if (p.factoryParity) m.parityIndex = static_cast<uint8_t>(ModuleParityIndex(p.factoryParity));
        o.panelModules.push_back(m);
    }
    // The first module must be replaced after the loop: done earlier, the first row's factory
    // setting would become the starting point of the rows after it. front() needs a plan of at
    // least one module.
    o.settings = o.panelModules.front();
    // The plan's length replaces a count given with --panel, and PopulateBus relies on it to index
    // panelModules.
    o.panel = static_cast<int>(o.panelModules.size());
    return true;
}

} // namespace

bool ParseOptions(int argc, char** argv, Options& o)
{
    // These values share one switch with the characters getopt_long returns, so they must stay
    // clear of '?' (63) and 'h' (104); the last one is 31. BAUD and PARITY stand for the index
    // options, BAUD_RATE and PARITY_NAME for --baud and --parity.
    enum { MODEL = 1, ID, BAUD, PARITY, MODE, INPUTS, WAVE, COM, LINKS, DEVICE, PACE, DELAY, CORRUPT, TRUNC,
           GARBAGE, SILENT, VERBOSE, HELP, BAUD_RATE, PARITY_NAME, VERSION, MODULE, DROP, DELAY_EVERY, NUMBERED, CORRUPT_EVERY,
           CONTROL, PANEL, STRICT_GAP, PANEL_PLAN, LISTEN };
    static const option kLong[] = {
        {"model", required_argument, nullptr, MODEL},   {"id", required_argument, nullptr, ID},
        {"baud-index", required_argument, nullptr, BAUD}, {"parity-index", required_argument, nullptr, PARITY},
        {"mode", required_argument, nullptr, MODE},     {"inputs", required_argument, nullptr, INPUTS},
        {"waveform", no_argument, nullptr, WAVE},       {"com", required_argument, nullptr, COM},
        {"links-dir", required_argument, nullptr, LINKS}, {"device", required_argument, nullptr, DEVICE},
        {"pace", no_argument, nullptr, PACE},           {"delay", required_argument, nullptr, DELAY},
        {"corrupt-check", no_argument, nullptr, CORRUPT}, {"truncate", required_argument, nullptr, TRUNC},
        {"garbage", required_argument, nullptr, GARBAGE}, {"silent", no_argument, nullptr, SILENT},
        {"verbose", no_argument, nullptr, VERBOSE},     {"help", no_argument, nullptr, HELP},
        {"baud", required_argument, nullptr, BAUD_RATE}, {"parity", required_argument, nullptr, PARITY_NAME},
        {"version", no_argument, nullptr, VERSION},     {"module", required_argument, nullptr, MODULE},
        {"drop-every", required_argument, nullptr, DROP}, {"delay-every", required_argument, nullptr, DELAY_EVERY},
        {"numbered", no_argument, nullptr, NUMBERED}, {"corrupt-every", required_argument, nullptr, CORRUPT_EVERY},
        {"control", required_argument, nullptr, CONTROL}, {"panel", required_argument, nullptr, PANEL},
        {"strict-gap", no_argument, nullptr, STRICT_GAP}, {"panel-plan", required_argument, nullptr, PANEL_PLAN},
        {"listen", required_argument, nullptr, LISTEN}, {nullptr, 0, nullptr, 0}};
    int c;
    unsigned long v;
    // Zero, unlike 1, also makes GNU getopt set up its internal state again, so a second call in
    // the same process does not continue inside the earlier argv.
    optind = 0; // a fresh scan (GNU getopt)
    while ((c = getopt_long(argc, argv, "h", kLong, nullptr)) != -1) {
        const char* a = optarg;
        // Returns false so that a case can report and leave in one statement. The argument is null
        // for options that take none, hence the test before printing it.
        auto bad = [&](const char* what) {
            std::fprintf(stderr, "velmor-sim: bad %s: %s\n", what, a ? a : "");
            return false;
        };
        switch (c) {
        case MODEL:
            if (!ParseModelName(a, o.settings.model)) return bad("model");
            break;
        case ID:
            if (!ParseUnsigned(a, 254, v) || v < 1) return bad("id");
            o.settings.id = static_cast<uint8_t>(v);
            break;
        case BAUD:
            if (!ParseUnsigned(a, 7, v)) return bad("baud index");
            o.settings.baudIndex = static_cast<uint8_t>(v);
            break;
        case PARITY:
            if (!ParseUnsigned(a, 2, v)) return bad("parity index");
            o.settings.parityIndex = static_cast<uint8_t>(v);
            break;
        case MODE:
            if (!ParseUnsigned(a, 1, v)) return bad("mode");
            o.settings.mode = static_cast<uint8_t>(v);
            break;
        case INPUTS: {
            std::stringstream list(a);
            std::string item;
            int k = 0;
            // Collected in a local array first, so that o.inputs stays unset unless the list is
            // complete; an unset o.inputs is what selects each model's own defaults.
            std::array<uint16_t, 4> inputs{};
            while (std::getline(list, item, ',')) {
                // The count is tested before the store, so a fifth value is refused rather than
                // written past the array. An empty item, as in "1,,3,4", fails as a number.
                if (k >= 4 || !ParseUnsigned(item.c_str(), 65535, v)) return bad("inputs");
                inputs[k++] = static_cast<uint16_t>(v);
            }
            // Fewer than four values are refused too, instead of leaving the remaining inputs at
            // zero.
            if (k != 4) return bad("inputs");
            o.inputs = inputs;
            break;
        }
        case WAVE: o.waveform = true; break;
        case CONTROL: o.control = optarg; break;
        case COM:
            // Zero is refused because Options uses it for "first free"; 64 is also where the
            // search for a free number ends.
            if (!ParseUnsigned(a, 64, v) || v < 1) return bad("COM number");
            o.com = static_cast<unsigned>(v);
            break;
        case LINKS: o.linksDir = a; break;
        case DEVICE: o.device = a; break;
        case LISTEN: {
            std::string why;
            if (!ParseNetworkEndpoint(a, o.listen, why)) {
                std::fprintf(stderr, "velmor-sim: bad --listen: %s: %s (tcp://HOST:PORT or rfc2217://HOST:PORT)\n", a,
                             why.c_str());
                return false;
            }
            // Set only once the endpoint has parsed; the later steps ask this flag, not the
            // endpoint, whether to listen.
            o.listening = true;
            break;
        }
        case PACE: o.pace = true; break;
        case DELAY:
            if (!ParseUnsigned(a, 600000, v)) return bad("delay");
            o.delayMs = static_cast<int>(v);
            break;
        case CORRUPT: o.corruptCheck = true; break;
        case TRUNC:
            // Zero is a length of its own here, which is why the unset value in Options is -1 and
            // not 0.
            if (!ParseUnsigned(a, 255, v)) return bad("truncate");
            o.truncateTo = static_cast<int>(v);
            break;
        case GARBAGE:
            if (!ParseUnsigned(a, 255, v)) return bad("garbage");
            o.garbage = static_cast<int>(v);
            break;
        case SILENT: o.silent = true; break;
        case STRICT_GAP: o.strictGap = true; break;
        case PANEL_PLAN: o.panelPlan = a; break;
        case PANEL:
            // Zero is refused because it is the value that means no panel.
            if (!ParseUnsigned(a, 254, v) || v < 1) return bad("panel (1..254 modules)");
            o.panel = static_cast<int>(v);
            break;
        case DROP:
            // As with the other "every Nth" options, zero is refused here because Options uses it
            // for the option not being given.
            if (!ParseUnsigned(a, 1000000, v) || v < 1) return bad("drop-every");
            o.dropEvery = static_cast<int>(v);
            break;
        case DELAY_EVERY:
            if (!ParseUnsigned(a, 1000000, v) || v < 1) return bad("delay-every");
            // Sets only the count; the length of the wait comes from --delay, which stays 0 unless
            // it is given as well.
            o.delayEvery = static_cast<int>(v);
            break;
        case NUMBERED: o.numbered = true; break;
        case CORRUPT_EVERY:
            if (!ParseUnsigned(a, 1000000, v) || v < 1) return bad("corrupt-every");
            // Switches the fault on as well, so --corrupt-every works without --corrupt-check.
            o.corruptCheck = true;
            o.corruptEvery = static_cast<int>(v);
            break;
        case VERBOSE: o.verbose = true; break;
        case BAUD_RATE:
            // The bound alone would let through rates between the known ones; the lookup refuses
            // those and stores the index of the others.
            if (!ParseUnsigned(a, 115200, v) || !BaudIndexOf(v, o.settings.baudIndex))
                return bad("baud rate (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)");
            break;
        case PARITY_NAME:
            if (!ParityIndexOf(a, o.settings.parityIndex)) return bad("parity (none, odd, even)");
            break;
        case MODULE: {
            // Starts from the built-in defaults, not from o.settings: with "--baud 19200 --module
            // id=2" the second module still runs at 9600.
            ModuleSettings m;
            if (!ParseModule(a, m)) return bad("module (id=N,model=I20|V10,baud=B,parity=P,mode=M)");
            o.extraModules.push_back(m);
            break;
        }
        case 'h':
        // Returns before the rest of the line is read, so a mistake after --help goes unnoticed,
        // while one before it has already failed.
        case HELP: o.answered = Options::Answered::Help; return true;
        case VERSION: o.answered = Options::Answered::Version; return true;
        // Reached for an unknown option or a missing argument; getopt_long has by then printed its
        // own message, and the usage follows it.
        default: std::fputs(kUsage, stderr); return false;
        }
    }
    // GNU getopt moves arguments that are not options to the end, so a stray word anywhere on the
    // line turns up here.
    if (optind < argc) {
        std::fprintf(stderr, "velmor-sim: unexpected argument %s\n", argv[optind]);
        return false;
    }
    if (o.listening && !o.device.empty()) {
        std::fprintf(stderr, "velmor-sim: --listen offers the simulator's own pseudo-terminal: not with --device\n");
        return false;
    }
    // Has to wait for the end of the scan, so that an --id or --baud after --panel-plan still
    // counts for the rows.
    if (!o.panelPlan.empty() && !ReadPanelPlan(o)) return false;
    // On a real line two modules with one ID answer together and garble each other's replies.
    std::vector<ModuleSettings> all = {o.settings};
    // The later modules of a panel are left out on purpose: they come new with the same ID and
    // join one at a time. A --module without an id has ID 1 and so clashes with a first module
    // left at its default.
    all.insert(all.end(), o.extraModules.begin(), o.extraModules.end());
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            if (all[i].id == all[j].id) {
                std::fprintf(stderr, "velmor-sim: two modules with ID %u on one line: give each its own ID\n",
                             all[i].id);
                return false;
            }
    // Checked after the scan because --model or --module may follow --inputs. The same four values
    // go to each module without a signal source of its own, so a single V10 here limits them all:
    // 12000 would be 12 V.
    if (o.inputs) {
        const bool anyV10 = std::any_of(all.begin(), all.end(), [](const ModuleSettings& m) { return m.model == Model::V10; });
        const bool beyond = std::any_of(o.inputs->begin(), o.inputs->end(), [](uint16_t raw) { return raw > 10000; });
        if (anyV10 && beyond) {
            std::fprintf(stderr, "velmor-sim: bad inputs: a KVT-6150-V10 reads 0..10000 (0..10 V)\n");
            return false;
        }
    }
    return true;
}

std::array<uint16_t, 4> DefaultInputs(Model model)
{
    // Chosen by the model's unit, not its name. The volt values keep within the 0..10000 that
    // ParseOptions allows a V10.
    if (SpecOf(model).unit == InputUnit::Volt) return {2000, 4000, 6000, 8000};
    return {4000, 8000, 12000, 20000};
}


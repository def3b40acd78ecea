/*
 * Works out which device or network endpoint each COM number leads to. Build reads the links from
 * two folders, then gives the numbers still free to hardware serial devices found in sysfs,
 * leaving out consoles and what is not a terminal. Process keeps one such map for the whole
 * program, with notes on what was left out, until InstallForProcess replaces it; Fresh scans anew
 * each time. MapNetworkPort and UnmapPort change only the links on disk, so a map that Process
 * already keeps does not show their work.
 */
#include "PortMap.h"

#include "NetworkEndpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Port 65 is the dialog's way to close: it never names a device.
constexpr unsigned kHighestMappedPort = 64;

// A missing or unreadable file gives an empty string, which callers take as nothing known.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether links in `dir` may be used; `why` says why not (empty when the folder is absent).
bool IsPrivateDirectory(const std::string& dir, std::string& why)
{
    why.clear();
    struct stat st {};
    // lstat does not follow a link, so a link standing in for the folder is seen as one. When it
    // fails, why stays empty and Build passes over the folder without a note.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    // Whoever can write in this folder chooses what a COM number opens, hence the checks on owner
    // and mode. Only the first reason found is reported.
    if (S_ISLNK(st.st_mode)) why = "a link, not a folder";
    else if (!S_ISDIR(st.st_mode)) why = "not a folder";
    else if (st.st_uid != ::getuid()) why = "not yours";
    else if (st.st_mode & S_IWOTH) why = "writable by others";
    else if (st.st_mode & S_IWGRP) why = "writable by group";
    return why.empty();
}

// Whether a character device is a terminal, told without opening it where sysfs knows the
// device (opening a serial line moves its modem lines): pseudo-terminal slaves are, the
// multiplexer is not, and otherwise the device's class says. Where sysfs has no entry, the
// device is asked (tcgetattr) on a non-blocking open.
std::string WhyNotATerminal(const std::string& devicePath, dev_t device, const std::string& sysDevChar)
{
    if (device == makedev(5, 2)) return "the pseudo-terminal multiplexer, not a port";
    if (major(device) >= 136 && major(device) <= 143) return {};
    // For device 4:64 the entry ends in /4:64, and the subsystem link of a terminal ends in tty.
    const std::string entry = sysDevChar + "/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::error_code ec;
    const fs::path subsystem = fs::read_symlink(entry + "/subsystem", ec);
    if (!ec) return subsystem.filename() == "tty" ? std::string() : "not a terminal";
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {}; // busy or not permitted: its state is shown where it is listed
    termios t{};
    const bool terminal = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    return terminal ? std::string() : "not a terminal";
}

// "ttyUSB10" -> ("ttyUSB", 10), for natural order.
std::pair<std::string, long> NaturalKey(const std::string& name)
{
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    // A name without final digits gets -1 and sorts before the same stem with a number. Comparing
    // the number as a number puts ttyUSB2 before ttyUSB10, which plain text order would not.
    const long number = digits < name.size() ? std::strtol(name.c_str() + digits, nullptr, 10) : -1;
    return {name.substr(0, digits), number};
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// A device of the tty class with hardware behind it that is a serial line.
bool IsHardwareSerial(const std::string& sysTty, const std::string& name)
{
    // Virtual terminals and other ttys without hardware have no device entry in sysfs, so they
    // stop here.
    if (!fs::exists(sysTty + "/" + name + "/device")) return false;
    if (StartsWith(name, "ttyS")) {
        // 8250-style ports exist whether or not a UART answers; type 0 is "unknown".
        const std::string type = ReadFirstLine(sysTty + "/" + name + "/type");
        return !type.empty() && type != "0";
    }
    // These are prefixes, matched with any number behind them. A device of another kind gets no
    // number by itself, but a link can still name it.
    static const char* kKinds[] = {"ttyUSB", "ttyACM", "ttyAMA", "ttyO", "ttySAC", "ttymxc", "ttyTHS", "ttyMSM", "ttyLP",
                                   "rfcomm"};
    for (const char* kind : kKinds)
        if (StartsWith(name, kind)) return true;
    return false;
}

// The device number written in a sysfs "dev" file ("4:64"), or 0.
dev_t SysfsDeviceNumber(const std::string& path)
{
    const std::string text = ReadFirstLine(path);
    unsigned major = 0, minor = 0;
    char colon = 0;
    std::istringstream in(text);
    // "4:64" is read as 4, a colon and 64. Text that does not fit gives 0, which ConsoleDevices
    // skips.
    if (!(in >> major >> colon >> minor) || colon != ':') return 0;
    return makedev(major, minor);
}

// Guards both the map and its notes, which are replaced together.
std::mutex g_processLock;
std::optional<PortMap> g_processMap;
std::vector<std::string> g_processNotes;

} // namespace

std::string PortMap::DisplayPathOf(unsigned number) const
{
    const auto path = PathOf(number);
    if (!path) return {};
    // A name given for the number comes before all else. Endpoints are shown as text because there
    // is no file to resolve; a device link is followed to its end, and if that fails the stored
    // path is shown.
    if (const auto named = m_displayNames.find(number); named != m_displayNames.end()) return named->second;
    if (path->rfind("modbus://", 0) == 0) return *path + " (a Modbus TCP gateway)";
    if (LooksLikeNetworkEndpoint(*path)) return *path;
    std::error_code ec;
    const fs::path target = fs::canonical(*path, ec);
    return ec ? *path : target.string();
}

std::string PortMap::DefaultLastingLinksDirectory()
{
    // A relative value is passed over, since its meaning would change with the working directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && config[0] == '/')
        return std::string(config) + "/velmor-config/ports";
    const char* home = std::getenv("HOME");
    // Without a home the path leads to a folder that is not expected to exist, rather than to one
    // relative to the working directory.
    return std::string(home && *home ? home : "/nonexistent") + "/.config/velmor-config/ports";
}

std::string PortMap::HowToAddAPort()
{
    return "connect an adapter, or link one as com<N> in " + DefaultLastingLinksDirectory();
}

std::string PortMap::WhereComNumbersComeFrom()
{
    return "COM numbers: links named com<N> (N = 1..64) in ~/.config/velmor-config/ports (lasting)\n"
           "or $XDG_RUNTIME_DIR/velmor-config/ports (temporary, the simulator's), then the machine's\n"
           "serial adapters in order. What was found is written to standard error at start.";
}

PortMap::Sources PortMap::PerUser()
{
    // Fields not set below keep the values a new Sources starts with.
    Sources sources;
    sources.linksDir = DefaultLinksDirectory();
    sources.lastingLinksDir = DefaultLastingLinksDirectory();
    // Where the machine's tty devices are listed; a container or a test may point elsewhere.
    if (const char* sysfs = std::getenv("VELMOR_SYS_CLASS_TTY"); sysfs && *sysfs) {
        // Both paths move together; otherwise the console names of one tree would be looked up in
        // another.
        sources.sysClassTty = sysfs;
        sources.consoleActive = sources.sysClassTty + "/console/active";
    }
    return sources;
}

std::string PortMap::DefaultLinksDirectory()
{
    // Without a runtime folder the temporary links go to a hidden folder in the home, apart from
    // the lasting ones under .config.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/velmor-config/ports";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/nonexistent") + "/.velmor-config/ports";
}

std::vector<std::string> PortMap::ConsoleNames(const Sources& sources)
{
    std::vector<std::string> names;
    // The file may list several names on one line. With "tty0 ttyS0" and tty1 in the foreground,
    // the result is tty0, tty1, ttyS0.
    std::istringstream words(ReadFirstLine(sources.consoleActive));
    for (std::string name; words >> name;) {
        names.push_back(name);
        if (name == "tty0") { // the console follows the foreground virtual terminal
            const std::string vt = ReadFirstLine(sources.sysClassTty + "/tty0/active");
            if (!vt.empty()) names.push_back(vt);
        }
    }
    return names;
}

std::vector<dev_t> PortMap::ConsoleDevices(const Sources& sources)
{
    // /dev/console, /dev/tty (the controlling terminal) and /dev/tty0 (the foreground virtual
    // terminal), whatever names they are reached by, and what the console is active on.
    std::vector<dev_t> devices = {makedev(5, 1), makedev(5, 0), makedev(4, 0)};
    // Device numbers catch a console reached through a link or under another name, which a
    // comparison of names would miss.
    for (const std::string& name : ConsoleNames(sources))
        if (const dev_t number = SysfsDeviceNumber(sources.sysClassTty + "/" + name + "/dev")) devices.push_back(number);
    return devices;
}

PortMap PortMap::Build(const Sources& sources, std::vector<std::string>* notes)
{
    PortMap map;
    auto note = [notes](const std::string& line) {
        // Fresh asks for no notes, so the pointer may be null.
        if (notes) notes->push_back(line);
    };
    const std::vector<std::string> console = ConsoleNames(sources);
    const std::vector<dev_t> consoleDevices = ConsoleDevices(sources);
    // Only character devices that are not the console are ports; `why` says what else it is.
    auto usable = [&](const std::string& devicePath, std::string& why) {
        // stat follows links, so a link is judged by the device it ends at. The terminal check
        // comes last because it may have to open the device, which must not happen to a console.
        struct stat st {};
        if (::stat(devicePath.c_str(), &st) != 0) why = errno == ELOOP ? "a link loop" : "absent";
        else if (!S_ISCHR(st.st_mode)) why = "not a character device";
        else if (std::find(consoleDevices.begin(), consoleDevices.end(), st.st_rdev) != consoleDevices.end())
            why = "the console";
        else why = WhyNotATerminal(devicePath, st.st_rdev, sources.sysDevChar);
        return why.empty();
    };

    // 1. explicit links: the temporary folder first, so it wins a number linked in both
    for (const std::string& linksDir : {sources.linksDir, sources.lastingLinksDir}) {
        // An empty folder name switches that source off.
        if (linksDir.empty()) continue;
        std::string why;
        if (!IsPrivateDirectory(linksDir, why)) {
            if (!why.empty()) note("links folder " + linksDir + " ignored: " + why);
            continue;
        }
        std::error_code ec;
        std::vector<fs::path> entries;
        // With ec given, a folder that cannot be opened yields no entries instead of an exception.
        for (const auto& entry : fs::directory_iterator(linksDir, ec)) entries.push_back(entry.path());
        // Directory order is arbitrary; sorting gives the notes a steady order.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& path : entries) {
            const std::string name = path.filename().string();
            if (name.size() < 4 || !StartsWith(name, "com")) continue;
            const std::string digits = name.substr(3);
            // com3 passes, while com3a, com100, com0 and com03 are skipped without a note.
            // Refusing a leading zero keeps com3 and com03 from both claiming number 3, and two
            // digits at most keep stoul in range. com65 to com99 pass here and get the note below.
            if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }) ||
                digits.size() > 2 || digits[0] == '0')
                continue;
            const unsigned number = static_cast<unsigned>(std::stoul(digits));
            if (number < 1 || number > kHighestMappedPort) {
                note(path.string() + ": COM" + digits + " is not a port number (1 to 64), left out");
                continue;
            }
            if (map.PathOf(number)) continue; // linked in the temporary folder already
            // A link to a serial device server holds its endpoint as the link's text.
            std::error_code linkError;
            // A link's text can be read even when no such file exists. For a plain device node
            // this sets linkError, and the entry goes on to the device check.
            const std::string linked = fs::read_symlink(path, linkError).string();
            // Decided before usable is asked, which would call an endpoint absent because no file
            // has that name.
            if (!linkError && LooksLikeNetworkEndpoint(linked)) {
                NetworkEndpoint endpoint;
                std::string bad;
                if (ParseNetworkEndpoint(linked, endpoint, bad)) map.Assign(number, endpoint.Text());
                else note("COM" + std::to_string(number) + " " + linked + ": " + bad + ", left out");
                continue;
            }
            std::string reason;
            if (!usable(path.string(), reason)) {
                std::error_code targetError;
                const fs::path target = fs::read_symlink(path, targetError);
                note("COM" + std::to_string(number) + " " + (targetError ? path.string() : target.string()) + ": " +
                     reason + ", left out");
                continue;
            }
            // The link's own path is stored, not its target; DisplayPathOf resolves it when it is
            // shown.
            map.Assign(number, path.string());
        }
    }

    // 2. hardware serial devices, natural order, on the numbers left
    std::vector<std::string> devices;
    std::vector<std::string> placeholders; // 8250-style ports with no UART behind them
    std::error_code ec;
    auto naturalOrder = [](const std::string& a, const std::string& b) { return NaturalKey(a) < NaturalKey(b); };
    for (const auto& entry : fs::directory_iterator(sources.sysClassTty, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string devicePath = sources.devDir + "/" + name;
        if (std::find(console.begin(), console.end(), name) != console.end()) {
            // The console is left out either way, but noted only when it has hardware behind it,
            // so tty0 and the virtual terminals do not fill the notes.
            if (fs::exists(sources.sysClassTty + "/" + name + "/device")) note(devicePath + ": the console, left out");
            continue;
        }
        std::string reason;
        if (IsHardwareSerial(sources.sysClassTty, name)) {
            if (usable(devicePath, reason)) devices.push_back(name);
            else note(devicePath + ": " + reason + ", left out");
        } else if (StartsWith(name, "ttyS") && fs::exists(sources.sysClassTty + "/" + name + "/device")) {
            placeholders.push_back(name);
        }
    }
    if (!placeholders.empty()) {
        std::sort(placeholders.begin(), placeholders.end(), naturalOrder);
        // One note stands for them all: ttyS0 to ttyS31 give "32 on-board ports (ttyS0..ttyS31)".
        note(std::to_string(placeholders.size()) + " on-board port" + (placeholders.size() > 1 ? "s" : "") + " (" +
             placeholders.front() + (placeholders.size() > 1 ? ".." + placeholders.back() : "") +
             ") with no UART behind them, left out");
    }
    std::sort(devices.begin(), devices.end(), naturalOrder);
    // Moves only forward, past numbers taken by links or by earlier devices. With com1 and com3
    // linked, two adapters get 2 and 4.
    unsigned next = 1;
    for (const std::string& name : devices) {
        while (next <= kHighestMappedPort && map.PathOf(next)) ++next;
        if (next > kHighestMappedPort) {
            // The loop goes on, so each device without a number gets its own note.
            note(sources.devDir + "/" + name + ": no COM number left (1 to 64), left out");
            continue;
        }
        map.Assign(next, sources.devDir + "/" + name);
    }
    return map;
}

PortMap PortMap::Fresh()
{
    // Leaves the map and notes kept by Process as they are.
    return Build(PerUser());
}

PortMap PortMap::Process()
{
    std::lock_guard<std::mutex> lock(g_processLock);
    // The scan runs under the lock, so threads that ask at the same time share one result. Each
    // caller gets a copy, which a later InstallForProcess does not change.
    if (!g_processMap) {
        g_processNotes.clear();
        g_processMap = Build(PerUser(), &g_processNotes);
    }
    return *g_processMap;
}

std::vector<std::string> PortMap::ProcessNotes()
{
    std::lock_guard<std::mutex> lock(g_processLock);
    // Empty until Process has built a map, and again after InstallForProcess.
    return g_processNotes;
}

void PortMap::InstallForProcess(PortMap map)
{
    std::lock_guard<std::mutex> lock(g_processLock);
    g_processMap = std::move(map);
    g_processNotes.clear();
}

std::string PortMap::LinksFolderTrouble(const std::string& dir)
{
    std::string why;
    // The result is dropped: an absent folder and a good one both leave the text empty, so a
    // caller that needs the folder has to see to its existence first, as MapNetworkPort does.
    IsPrivateDirectory(dir, why);
    return why;
}

bool PortMap::MapNetworkPort(unsigned number, const std::string& endpoint, std::string& error)
{
    NetworkEndpoint parsed;
    // Number and endpoint are both checked before anything on disk is touched.
    if (number < 1 || number > kHighestMappedPort) {
        error = "COM" + std::to_string(number) + " is not a port number (1 to 64)";
        return false;
    }
    if (!ParseNetworkEndpoint(endpoint, parsed, error)) {
        error = EndpointTextToSay(endpoint) + ": " + error;
        return false;
    }
    std::error_code ec;
    // A temporary link (the simulator's, while it runs) wins over a lasting one: a map made
    // under it would be hidden, the number still leading to the simulator.
    const fs::path temporary = fs::path(DefaultLinksDirectory()) / ("com" + std::to_string(number));
    // exists follows the link, so one whose target is gone does not hold the number.
    if (fs::is_symlink(temporary, ec) && fs::exists(temporary, ec)) {
        error = "COM" + std::to_string(number) + " is held by a live link (" + temporary.string() + " to " +
                fs::read_symlink(temporary, ec).string() + "): choose another number";
        return false;
    }
    const std::string dir = DefaultLastingLinksDirectory();
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        // The mode of a new folder depends on the umask, which may let the group write. 0700 makes
        // it pass the IsPrivateDirectory check below.
        if (ec || ::chmod(dir.c_str(), 0700) != 0) {
            error = dir + ": cannot be made (" + (ec ? ec.message() : std::string(std::strerror(errno))) + ")";
            return false;
        }
    }
    if (const std::string trouble = LinksFolderTrouble(dir); !trouble.empty()) {
        error = dir + ": " + trouble;
        return false;
    }
    const fs::path link = fs::path(dir) / ("com" + std::to_string(number));
    // is_symlink looks at the link itself, so it also finds an endpoint link, whose text names no
    // file.
    if (fs::is_symlink(link, ec)) {
        const std::string linked = fs::read_symlink(link, ec).string();
        // Only a link to another endpoint is replaced; one to a device stays until it is unmapped.
        if (!LooksLikeNetworkEndpoint(linked)) {
            error = "COM" + std::to_string(number) + " is linked to " + linked + ": --unmap COM" +
                    std::to_string(number) + " first";
            return false;
        }
        // create_symlink fails on a name already in use, so the old link has to go first.
        fs::remove(link, ec);
    } else if (fs::exists(link, ec)) {
        error = link.string() + " is not a link: left as it is";
        return false;
    }
    // The link's text is the endpoint itself, which Build later reads back; the system does not
    // check that a target exists.
    fs::create_symlink(parsed.Text(), link, ec);
    if (ec) {
        error = link.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool PortMap::UnmapPort(unsigned number, std::string& error)
{
    const fs::path link = fs::path(DefaultLastingLinksDirectory()) / ("com" + std::to_string(number));
    std::error_code ec;
    // Only a link in the lasting folder is removed. An ordinary file of that name is left alone,
    // and so is a temporary link for the same number.
    if (!fs::is_symlink(link, ec)) {
        error = "COM" + std::to_string(number) + " is not linked in " + DefaultLastingLinksDirectory();
        return false;
    }
    fs::remove(link, ec);
    if (ec) {
        error = link.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// COM numbers on Windows are native: the process's map is the COM devices the system knows.
#include "PortMap.h"

#include "NetworkEndpoint.h"

#include "TextConversion.h"
#include "Win32Api.h"

#include <setupapi.h>

#include <cstdio>
#include <fstream>
#include <cwchar>
#include <cstring>
#include <mutex>

namespace {

// Guards both the map and the notes below. It is not recursive, so BuildNative, which appends to
// the notes, takes no lock itself and relies on its callers holding it.
std::mutex g_processLock;
// Empty until the first Process() or InstallForProcess(). Once filled it is not rebuilt, so an
// edit of the network port list does not show here by itself.
std::optional<PortMap> g_processMap;
std::vector<std::string> g_processNotes;

// "COM<N>" -> the friendly names of the system's ports class ("USB-SERIAL CH340 (COM5)").
std::map<unsigned, std::string> FriendlyNames()
{
    std::map<unsigned, std::string> names;
    static const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    // DIGCF_PRESENT leaves out adapters that Windows remembers but that are not plugged in now.
    HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return names;
    SP_DEVINFO_DATA info{};
    // SetupDiEnumDeviceInfo checks this size; unset, the first call would fail and the loop would
    // end with no names.
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t portName[32] = {};
        // The size is in bytes and holds one wchar_t back: registry text may come without its
        // terminator, and the zeroed last element then ends it.
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                                              &size) == ERROR_SUCCESS &&
                           type == REG_SZ;
        ::RegCloseKey(key);
        unsigned number = 0;
        // The ports class holds printer ports too: "LPT1" does not match and is skipped, while
        // "COM5" gives 5.
        if (!named || std::swscanf(portName, L"COM%u", &number) != 1) continue;
        // The friendly name in the system's language ("USB-SERIAL CH340 (COM5)"), made UTF-8.
        wchar_t friendly[256] = {};
        if (::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                                reinterpret_cast<BYTE*>(friendly), sizeof friendly - sizeof(wchar_t),
                                                nullptr))
            names[number] = Utf8FromWide(friendly);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return names;
}

// Whether the system has a device COM<n>: an open for no access at all answers that without
// taking the port (a port held elsewhere answers "access denied", and is there).
bool DeviceExists(const std::string& path)
{
    HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return true;
    }
    const DWORD error = ::GetLastError();
    // Only the two "not found" errors mean there is no such device; any other refusal, such as a
    // sharing violation, counts as present.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// %APPDATA%\velmor-config\network-ports.txt: "COM7=rfc2217://10.0.0.5:4001", a line each, for
// serial device servers' ports; such a number is the server's even where Windows has a COM7.
std::string NetworkPortsFile()
{
    wchar_t appData[MAX_PATH] = {};
    // On success this is the length without the terminator; when the buffer is too small it is the
    // size needed, hence the n >= MAX_PATH test. Zero covers an unset variable.
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return Utf8FromWide(appData) + "\\velmor-config\\network-ports.txt";
}

void AddNetworkPorts(PortMap& map, std::vector<std::string>& notes)
{
    const std::string path = NetworkPortsFile();
    if (path.empty()) return;
    // With no such file the stream fails to open, the loop does not run, and neither ports nor
    // notes are added.
    std::ifstream in(WideFromUtf8(path).c_str());
    std::string line;
    // The count goes up in the loop header, so lines skipped by continue are counted and a note
    // gives the line an editor shows.
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        unsigned number = 0;
        int consumed = 0;
        NetworkEndpoint endpoint;
        std::string why;
        if (std::sscanf(line.c_str(), "COM%u=%n", &number, &consumed) != 1 || consumed == 0 || number < 1 || number > 64)
            why = "not COMN=URL (N 1 to 64)";
        else if (!ParseNetworkEndpoint(line.substr(static_cast<size_t>(consumed)), endpoint, why))
            why = line.substr(static_cast<size_t>(consumed)) + ": " + why;
        if (!why.empty()) {
            notes.push_back(path + ":" + std::to_string(lineNumber) + ": " + why + ", left out");
            continue;
        }
        map.Assign(number, endpoint.Text());
        map.SetDisplayName(number, endpoint.Text());
    }
}

// The caller must hold g_processLock, since the notes are written from here.
PortMap BuildNative()
{
    PortMap map;
    const std::map<unsigned, std::string> friendly = FriendlyNames();
    for (unsigned n = 1; n <= 64; ++n) {
        char device[16];
        std::snprintf(device, sizeof device, "COM%u", n);
        const std::string path = std::string("\\\\.\\") + device;
        wchar_t target[1024] = {};
        const bool named = ::QueryDosDeviceW(WideFromUtf8(device).c_str(), target, 1024) != 0;
        const auto name = friendly.find(n);
        // The tests run from left to right, so a device is opened only when neither the DOS device
        // names nor the friendly names know the number.
        if (!named && name == friendly.end() && !DeviceExists(path)) continue;
        map.Assign(n, path);
        map.SetDisplayName(n, name != friendly.end() ? name->second : named ? Utf8FromWide(target) : path);
    }
    // Runs after the loop because a listed number is the server's even where a local device was
    // just assigned to it.
    AddNetworkPorts(map, g_processNotes);
    return map;
}

} // namespace

std::string PortMap::DisplayPathOf(unsigned number) const
{
    const auto path = PathOf(number);
    if (!path) return {};
    // A number without a display name falls back to its path; one that is not in the map has
    // already given an empty string.
    const auto named = m_displayNames.find(number);
    if (named != m_displayNames.end()) return named->second;
    return path->rfind("modbus://", 0) == 0 ? *path + " (a Modbus TCP gateway)" : *path;
}

std::string PortMap::HowToAddAPort()
{
    return "connect an adapter (the Device Manager shows its COM number under Ports)";
}

std::string PortMap::WhereComNumbersComeFrom()
{
    return "COM numbers are Windows' own (COM1..COM64); the port list holds those that could be\n"
           "opened at start. A serial device server's port takes a number in\n"
           "%APPDATA%\\velmor-config\\network-ports.txt (a line COM7=rfc2217://HOST:PORT or\n"
           "COM7=tcp://HOST:PORT). What was found is written to standard error at start.";
}

PortMap PortMap::Fresh()
{
    PortMap map;
    {
        std::lock_guard<std::mutex> lock(g_processLock);
        map = BuildNative();
    }
    return map;
}

namespace {

// The lines of the network port list, as they stand (comments kept).
std::vector<std::string> NetworkPortLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(WideFromUtf8(path).c_str());
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Whether `line` gives `number` to a server ("COM7=...").
bool LineNames(const std::string& line, unsigned number)
{
    unsigned n = 0;
    int consumed = 0;
    // The whole number is compared, so "COM70=..." is not taken for COM7, and a line starting with
    // "#" fails at its first character and is kept.
    return std::sscanf(line.c_str(), "COM%u=%n", &n, &consumed) == 1 && consumed > 0 && n == number;
}

// The list with `number`'s line replaced by `entry` (or dropped when it is empty), written whole
// and put in place at once, so that a dialog starting meanwhile reads the old list or the new.
bool WriteNetworkPorts(unsigned number, const std::string& entry, bool& found, std::string& error)
{
    const std::string path = NetworkPortsFile();
    if (path.empty()) return error = "no %APPDATA% to keep the network port list in", false;
    std::vector<std::string> lines = NetworkPortLines(path);
    found = false;
    // Every line for the number goes, duplicates too, so the entry added afterwards, at the end of
    // the list, is the only one.
    for (auto it = lines.begin(); it != lines.end();) {
        if (!LineNames(*it, number)) {
            ++it;
            continue;
        }
        found = true;
        it = lines.erase(it);
    }
    if (!entry.empty()) lines.push_back(entry);
    const std::wstring folder = WideFromUtf8(path.substr(0, path.rfind('\\')));
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // Beside the list, hence on the same volume: MoveFileExW without MOVEFILE_COPY_ALLOWED cannot
    // move a file to another one.
    const std::string temporary = path + ".new";
    {
        // Binary mode keeps the "\r\n" below from becoming "\r\r\n". The enclosing block closes
        // the stream before the move, which an open handle could block.
        std::ofstream out(WideFromUtf8(temporary).c_str(), std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << "\r\n";
        // Brings out errors still held in the buffer, so the test below covers opening and writing
        // alike, and the old list is still untouched when it fails.
        out.flush();
        if (!out) return error = temporary + ": cannot be written", false;
    }
    if (!::MoveFileExW(WideFromUtf8(temporary).c_str(), WideFromUtf8(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = path + ": cannot be replaced (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    return true;
}

} // namespace

// Changes only the list on disk, not the process's map. The line is built from the parsed
// endpoint's text, not from the text as given.
bool PortMap::MapNetworkPort(unsigned number, const std::string& endpoint, std::string& error)
{
    NetworkEndpoint parsed;
    if (number < 1 || number > 64) {
        error = "COM" + std::to_string(number) + " is not a port number (1 to 64)";
        return false;
    }
    if (!ParseNetworkEndpoint(endpoint, parsed, error)) {
        error = EndpointTextToSay(endpoint) + ": " + error;
        return false;
    }
    // A number the system's own COM device has stays the device's: the list would hide it.
    char device[16];
    std::snprintf(device, sizeof device, "COM%u", number);
    wchar_t target[1024] = {};
    if (::QueryDosDeviceW(WideFromUtf8(device).c_str(), target, 1024) != 0) {
        error = std::string(device) + " is a COM device of this machine (" + Utf8FromWide(target) +
                "): choose another number";
        return false;
    }
    bool found = false;
    return WriteNetworkPorts(number, std::string(device) + "=" + parsed.Text(), found, error);
}

bool PortMap::UnmapPort(unsigned number, std::string& error)
{
    bool found = false;
    // The empty entry means drop. The list is rewritten even when the number is not in it; that
    // case is reported afterwards through found.
    if (!WriteNetworkPorts(number, "", found, error)) return false;
    if (!found) {
        error = "COM" + std::to_string(number) + " is not in " + NetworkPortsFile();
        return false;
    }
    return true;
}

// Returns a copy made under the lock, so a caller's changes to it do not reach the shared map.
PortMap PortMap::Process()
{
    std::lock_guard<std::mutex> lock(g_processLock);
    if (!g_processMap) {
        g_processNotes.clear();
        g_processMap = BuildNative();
    }
    return *g_processMap;
}

std::vector<std::string> PortMap::ProcessNotes()
{
    std::lock_guard<std::mutex> lock(g_processLock);
    return g_processNotes;
}

// Later Process() calls return this map without looking for devices. The notes are cleared because
// they told of the map it replaces.
void PortMap::InstallForProcess(PortMap map)
{
    std::lock_guard<std::mutex> lock(g_processLock);
    g_processMap = std::move(map);
    g_processNotes.clear();
}

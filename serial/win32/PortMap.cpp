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

std::mutex g_processLock;
std::optional<PortMap> g_processMap;
std::vector<std::string> g_processNotes;

// "COM<N>" -> the friendly names of the system's ports class ("USB-SERIAL CH340 (COM5)").
std::map<unsigned, std::string> FriendlyNames()
{
    std::map<unsigned, std::string> names;
    static const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return names;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t portName[32] = {};
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                                              &size) == ERROR_SUCCESS &&
                           type == REG_SZ;
        ::RegCloseKey(key);
        unsigned number = 0;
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
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// %APPDATA%\velmor-config\network-ports.txt: "COM7=rfc2217://10.0.0.5:4001", a line each, for
// serial device servers' ports; such a number is the server's even where Windows has a COM7.
std::string NetworkPortsFile()
{
    wchar_t appData[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return Utf8FromWide(appData) + "\\velmor-config\\network-ports.txt";
}

void AddNetworkPorts(PortMap& map, std::vector<std::string>& notes)
{
    const std::string path = NetworkPortsFile();
    if (path.empty()) return;
    std::ifstream in(WideFromUtf8(path).c_str());
    std::string line;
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
        if (!named && name == friendly.end() && !DeviceExists(path)) continue;
        map.Assign(n, path);
        map.SetDisplayName(n, name != friendly.end() ? name->second : named ? Utf8FromWide(target) : path);
    }
    AddNetworkPorts(map, g_processNotes);
    return map;
}

} // namespace

std::string PortMap::DisplayPathOf(unsigned number) const
{
    const auto path = PathOf(number);
    if (!path) return {};
    const auto named = m_displayNames.find(number);
    return named != m_displayNames.end() ? named->second : *path;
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

void PortMap::InstallForProcess(PortMap map)
{
    std::lock_guard<std::mutex> lock(g_processLock);
    g_processMap = std::move(map);
    g_processNotes.clear();
}

#pragma once
// COM numbers on Linux: which device path stands behind "COM<N>".
//
// The default map is built once per process:
//  1. explicit links named com<N> in two per-user folders: temporary links (the simulator's) in
//     $XDG_RUNTIME_DIR/velmor-config/ports (without XDG_RUNTIME_DIR: ~/.velmor-config/ports),
//     and lasting ones in $XDG_CONFIG_HOME/velmor-config/ports (default
//     ~/.config/velmor-config/ports); the temporary folder wins a number linked in both. A
//     folder is used only when it belongs to the user and is not writable by group or others.
//     A link whose text is a network endpoint (tcp://HOST:PORT, rfc2217://HOST:PORT; see
//     NetworkEndpoint.h) gives its number to that serial device server's port (MapNetworkPort);
//  2. the remaining numbers 1..64, ascending, go to serial devices with hardware behind them
//     (ttyUSB*, ttyACM*, ttyAMA*, ..., and ttyS* whose UART type is known), in natural order.
//     Terminals and pseudo-terminals are never taken unless linked explicitly;
//  3. only terminals are taken (character devices of the tty class, pseudo-terminal slaves;
//     never the pseudo-terminal multiplexer, /dev/null and the like), and never the console:
//     /dev/console, /dev/tty, /dev/tty0 and what /sys/class/tty/console/active names,
//     compared by device number (so no other name or link reaches them). What is left out is
//     noted with why (absent, a link loop, not a terminal, ...).
// Numbers 1..64 only: 65 is the dialog's number for closing and never names a device.
// Tests install a map of their own (pseudo-terminals only) before any port is opened.
//
// On Windows COM numbers are native: the map holds the COM devices the system knows
// ("\\.\COM<N>"), and what it shows for each is the device's friendly name where Windows has
// one ("USB-SERIAL CH340 (COM5)"), else what the device name stands for.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class PortMap {
public:
    // Where the default map looks; tests point these at folders of their own.
    struct Sources {
        std::string linksDir;        // temporary links; empty: none
        std::string lastingLinksDir; // lasting links; empty: none
        std::string sysClassTty = "/sys/class/tty";
        std::string devDir = "/dev";
        std::string consoleActive = "/sys/class/tty/console/active";
        std::string sysDevChar = "/sys/dev/char"; // what kind each character device is
    };

    void Assign(unsigned number, std::string path) { m_paths[number] = std::move(path); }
    // What to show for `number` instead of its path (Windows: the friendly name).
    void SetDisplayName(unsigned number, std::string name) { m_displayNames[number] = std::move(name); }
    std::optional<std::string> PathOf(unsigned number) const
    {
        const auto it = m_paths.find(number);
        return it == m_paths.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // The path to show the user: the link's target when the entry is a link.
    std::string DisplayPathOf(unsigned number) const;
    const std::map<unsigned, std::string>& Entries() const { return m_paths; }

    // The per-user folders and the machine's own places (the tty list, and the console's
    // entry in it, are taken from $VELMOR_SYS_CLASS_TTY when that is set).
    static Sources PerUser();
    // `notes` (when given) gets one line for each link or folder that was left out, and why.
    static PortMap Build(const Sources& sources, std::vector<std::string>* notes = nullptr);
    static std::string DefaultLinksDirectory();
    // Why links in `dir` are not trusted ("not yours", "writable by others", "a link, not a
    // folder", ...); empty when they are, or when the folder does not exist.
    static std::string LinksFolderTrouble(const std::string& dir);
    // What the user can do when no port is found, for a tooltip.
    static std::string HowToAddAPort();
    // Where the COM numbers come from, for the program's help.
    static std::string WhereComNumbersComeFrom();
    static std::string DefaultLastingLinksDirectory();
    // Names of the console devices (tty0 resolved to the virtual terminal it shows).
    static std::vector<std::string> ConsoleNames(const Sources& sources);
    // Device numbers that are never mapped: the console's and the controlling terminal's.
    static std::vector<dev_t> ConsoleDevices(const Sources& sources);

    // COM<number> in the lasting links folder as the network endpoint `endpoint` (made
    // private if new), or no longer linked there; false with `error` said otherwise. A number
    // that a device is linked at is left as it is: unmap it first.
    static bool MapNetworkPort(unsigned number, const std::string& endpoint, std::string& error);
    static bool UnmapPort(unsigned number, std::string& error);

    // The process's map: built from the default sources on first use, unless one was installed.
    static PortMap Process();
    // A map made anew from the default sources (an adapter plugged in since the process's was made).
    static PortMap Fresh();
    static void InstallForProcess(PortMap map);
    // What the process's map left out and why (empty for an installed map).
    static std::vector<std::string> ProcessNotes();

private:
    std::map<unsigned, std::string> m_paths;
    std::map<unsigned, std::string> m_displayNames;
};

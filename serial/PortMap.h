#pragma once
// COM numbers on Linux: which device path stands behind "COM<N>".
//
// The default map is built once per process:
//  1. explicit links named com<N> in the per-user links directory
//     ($XDG_RUNTIME_DIR/velmor-config/ports, else ~/.velmor-config/ports), used only when that
//     directory belongs to the user and is not writable by group or others;
//  2. the remaining numbers 1..64, ascending, go to serial devices with hardware behind them
//     (ttyUSB*, ttyACM*, ttyAMA*, ..., and ttyS* whose UART type is known), in natural order.
//     Terminals and pseudo-terminals are never taken unless linked explicitly;
//  3. only character devices are taken, and never the console: /dev/console, /dev/tty,
//     /dev/tty0 and what /sys/class/tty/console/active names, compared by device number (so
//     no other name or link reaches them).
// Numbers 1..64 only: 65 is the dialog's number for closing and never names a device.
// Tests install a map of their own (pseudo-terminals only) before any port is opened.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class PortMap {
public:
    // Where the default map looks; tests point these at folders of their own.
    struct Sources {
        std::string linksDir;   // empty: the per-user directory
        std::string sysClassTty = "/sys/class/tty";
        std::string devDir = "/dev";
        std::string consoleActive = "/sys/class/tty/console/active";
    };

    void Assign(unsigned number, std::string path);
    std::optional<std::string> PathOf(unsigned number) const;
    // The path to show the user: the link's target when the entry is a link.
    std::string DisplayPathOf(unsigned number) const;
    const std::map<unsigned, std::string>& Entries() const { return m_paths; }

    static PortMap Build(const Sources& sources);
    static std::string DefaultLinksDirectory();
    // Names of the console devices (tty0 resolved to the virtual terminal it shows).
    static std::vector<std::string> ConsoleNames(const Sources& sources);
    // Device numbers that are never mapped: the console's and the controlling terminal's.
    static std::vector<dev_t> ConsoleDevices(const Sources& sources);

    // The process's map: built from the default sources on first use, unless one was installed.
    static PortMap Process();
    static void InstallForProcess(PortMap map);

private:
    std::map<unsigned, std::string> m_paths;
};

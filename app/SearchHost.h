#pragma once
// What a search for modules needs of the dialog that lends it its port, and no more: the lease
// of the port (taken, the line at each setting, a request written, given back) and "Use" of a
// module found. The dialog is the host; DialogSearch sees only this.

#include "ModuleSearch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class SearchHost {
public:
    virtual ~SearchHost() = default;
    // While a search runs, the line's bytes go to `sink`, polling waits and the buttons that
    // use the port are disabled; `cancel` stops the search (Quit calls it before it closes the
    // port). False with the reason when there is no port to search or a search runs already.
    virtual bool SearchBegins(std::function<void(uint8_t)> sink, std::function<void()> cancel, std::string& error) = 0;
    virtual bool SearchSwitchTo(uint32_t baud, char parity, std::string& error) = 0;
    // Whether the port was open when the lease was taken, and at which setting: a search that
    // begins there need not open it again.
    virtual bool SearchFoundPortOpen(uint32_t& baud, char& parity) const = 0;
    virtual void SearchSend(const uint8_t* bytes, size_t count) = 0;
    // The port as the search found it: open at its settings and polling, or closed.
    virtual void SearchEnds() = 0;
    // Sets the dialog to a found module and opens the port at its setting.
    virtual void UseFoundModule(const FoundModule& module) = 0;
};

#pragma once
// Find module: asks every chosen line setting and ID for the module's parameters, on the
// dialog's own channel, and lists each module that answers. The questions come in the order
// of the search plan shared with `velmor scan` (the factory setting first), each with the
// time-out fitted to its baud rate, and follow the line's rules as every master does (the
// exchange engine: the first waits until the line has been quiet for that time-out, a reply is
// taken once the line's silence after it has passed). The model is asked as the parameter probe
// asks it. Plain C++, shared by both backends: the backend gives the search its line (the
// dialog's channel) and a one-shot timer, and hands it the line's bytes and the timer's
// expiry, all on the dialog's thread.

#include "ChannelExchange.h"
#include "ModuleParameters.h"
#include "ParameterProbe.h"
#include "ScanPlan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SearchOptions {
    std::vector<uint32_t> bauds = ScanBaudOrder();
    std::vector<char> parities = ScanParityOrder();
    int firstId = 1;
    int lastId = 254;
    // None: either (a KVT-6150-V10 refusing the I20's four registers is asked again for its three).
    std::optional<Model> model;
};

struct FoundModule {
    ModuleParameters parameters; // what the module's registers say (its ID, setting, mode)
    uint32_t baud = 0;           // the line setting it answered at
    char parity = 'N';
};

// What the search needs of its surroundings.
class SearchLine {
public:
    virtual ~SearchLine() = default;
    // Makes the line run at this setting (the monitor going); false with the reason.
    virtual bool SwitchTo(uint32_t baud, char parity, std::string& error) = 0;
    virtual void Send(const uint8_t* bytes, size_t count) = 0;
    // Calls TimedOut() once after `ms`, instead of any time-out armed before.
    virtual void ArmTimeout(int ms) = 0;
    // The search is over (done, cancelled or failed): give the port back as it was found.
    virtual void Finished() = 0;
};

class ModuleSearch {
public:
    // `clock`: the time the line's bytes are stamped with (tests give one of their own).
    explicit ModuleSearch(SearchLine& line, std::function<ChannelExchange::Clock::time_point()> clock =
                                                ChannelExchange::Clock::now);

    // Starts a search (a running one is cancelled first). False, with Failure() set, when the
    // options ask nothing.
    bool Start(const SearchOptions& options);
    void ByteReceived(uint8_t byte);
    void TimedOut();
    // Stops at once; the question asked gets no more time.
    void Cancel();

    bool Running() const { return m_running; }
    bool Cancelled() const { return m_cancelled; }
    const std::vector<FoundModule>& Found() const { return m_found; }
    const ScanStep& Current() const { return m_step; }
    size_t Done() const { return m_walk.Done(); }
    size_t Total() const { return m_walk.Total(); }
    double LeftMs() const { return m_walk.LeftMs() + (m_running ? m_stepMs : 0); }
    const std::string& Failure() const { return m_failure; }
    // Bytes heard before a question went (the tail of an earlier exchange), discarded.
    size_t Discarded() const { return static_cast<size_t>(m_exchange.Engine().Discarded().staleBytes); }

    // Called after every question, every module found and at the end.
    std::function<void()> onChange;

private:
    void AskNext();
    void AskProbe();
    void Answered();
    void Finish();
    void Changed()
    {
        if (onChange) onChange();
    }

    SearchLine& m_line;
    ChannelExchange m_exchange;
    SearchOptions m_options;
    ScanWalk m_walk;
    ScanStep m_step;
    std::optional<ParameterProbe> m_probe;
    double m_stepMs = 0;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_opened = false; // the first question of this search was asked
    std::vector<FoundModule> m_found;
    std::string m_failure;
};

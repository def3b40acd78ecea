#pragma once
// Find module: asks every chosen line setting and ID for the module's parameters, on the
// dialog's own channel, and lists each module that answers. The questions come in the order
// of the search plan shared with `velmor scan` (the factory setting first), each with the
// time-out fitted to its baud rate; the first waits until the line has been quiet for that
// time-out. Plain C++, shared by both backends: the backend gives the
// search its line (the dialog's channel) and a one-shot timer, and hands it the line's bytes
// and the timer's expiry, all on the dialog's thread.

#include "ModuleParameters.h"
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
    explicit ModuleSearch(SearchLine& line) : m_line(line), m_walk({}, {}, {}) {}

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
    // Bytes heard before the first question (the tail of an earlier exchange), discarded.
    size_t Discarded() const { return m_discarded; }

    // Called after every question, every module found and at the end.
    std::function<void()> onChange;

private:
    void AskNext();
    void Ask(Model model);
    // After a reply the next question waits for the line's silence (the frame gap), then asks
    // `registers` of the same ID again (a V10's three), or the next question (0).
    void AfterReply(std::optional<Model> askAgain);
    void Finish();
    void Changed()
    {
        if (onChange) onChange();
    }

    SearchLine& m_line;
    SearchOptions m_options;
    ScanWalk m_walk;
    ScanStep m_step;
    double m_stepMs = 0;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_waiting = false;
    bool m_listening = false; // before the first question: until the line is quiet
    bool m_gap = false;       // a reply has ended: the line's silence before the next question
    std::optional<Model> m_askAgain; // after the gap: the same ID as this model; none: the next
    size_t m_discarded = 0;
    Model m_asked = Model::I20;
    uint8_t m_request[8] = {};
    std::vector<uint8_t> m_held;
    std::vector<FoundModule> m_found;
    std::string m_failure;
};

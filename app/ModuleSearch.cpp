#include "ModuleSearch.h"

#include "ModuleSelections.h"

ModuleSearch::ModuleSearch(SearchLine& line, std::function<ChannelExchange::Clock::time_point()> clock)
    : m_line(line),
      m_exchange({[this](const uint8_t* bytes, size_t count) { m_line.Send(bytes, count); },
                  [this](int ms) { m_line.ArmTimeout(ms); }, [this] { Answered(); }},
                 std::move(clock)),
      m_walk({}, {}, {})
{
}

bool ModuleSearch::Start(const SearchOptions& options)
{
    if (m_running) Cancel();
    m_options = options;
    m_found.clear();
    m_failure.clear();
    m_cancelled = false;
    m_opened = false;
    std::vector<int> ids;
    for (int id = options.firstId; id <= options.lastId; ++id)
        if (id >= 1 && id <= 254) ids.push_back(id);
    if (ids.empty() || options.bauds.empty() || options.parities.empty()) {
        m_walk = ScanWalk({}, {}, {});
        m_failure = "Choose at least one baud rate, one parity and an ID range within 1..254.";
        Changed();
        return false;
    }
    m_walk = ScanWalk(options.bauds, options.parities, ids);
    m_running = true;
    AskNext();
    return true;
}

void ModuleSearch::AskNext()
{
    if (!m_walk.Next(m_step)) {
        Finish();
        return;
    }
    if (m_walk.NewSetting()) {
        std::string error;
        if (!m_line.SwitchTo(m_step.baud, m_step.parity, error)) {
            m_failure = error;
            Finish();
            return;
        }
        // The first question waits for a quiet line: a reply to a request of the dialog's own
        // (a poll) may still be on its way, and an inputs reply has the shape of a parameter
        // reply. At a new setting, a late reply at the old one is noise.
        if (!m_opened) m_exchange.Opened({m_step.baud, m_step.parity});
        else m_exchange.Engine().Switched({m_step.baud, m_step.parity});
        m_opened = true;
    }
    m_probe.emplace(static_cast<uint8_t>(m_step.id), m_options.model);
    AskProbe();
}

void ModuleSearch::AskProbe()
{
    uint8_t request[6];
    if (!m_probe->Request(request)) return;
    m_stepMs = ExchangeTimeoutMs(m_step.baud, m_step.parity);
    m_exchange.Start(request, static_cast<int>(m_stepMs + 0.5), FittedTimeoutMs(m_step.baud));
    Changed();
}

void ModuleSearch::Answered()
{
    if (!m_running) return;
    const ExchangeEngine& engine = m_exchange.Engine();
    if (m_probe->Answered(engine.Outcome(), engine.Reply().data(), engine.Reply().size())) return AskProbe();
    // A module heard at another parity than its own can only be on a line without a parity bit
    // (a pseudo-terminal): it is listed where it really is, once.
    if (m_probe->Outcome().ok() && MODULE_PARITY_LETTERS[m_probe->Parameters().parityIndex] == m_step.parity) {
        FoundModule found;
        found.parameters = m_probe->Parameters();
        found.baud = m_step.baud;
        found.parity = m_step.parity;
        m_found.push_back(found);
    }
    AskNext();
}

void ModuleSearch::ByteReceived(uint8_t byte)
{
    if (m_running) m_exchange.ByteReceived(byte);
}

void ModuleSearch::TimedOut()
{
    if (m_running) m_exchange.TimedOut();
}

void ModuleSearch::Cancel()
{
    if (!m_running) return;
    m_cancelled = true;
    Finish();
}

void ModuleSearch::Finish()
{
    m_running = false;
    Result stopped;
    stopped.kind = Result::Interrupted;
    m_exchange.Abandon(stopped);
    m_line.Finished();
    Changed();
}

/*
 * Joins the module search to the window that shows it and to the dialog that lends it the port.
 * StartWith borrows the port and starts the search; the search then changes line settings and
 * sends its frames through SwitchTo and Send, and Finished gives the port back.
 */
#include "DialogSearch.h"

#include "SearchHost.h"

DialogSearch::DialogSearch(SearchHost& host) : m_host(host), m_search(*this)
{
    m_search.onChange = [this] { Redraw(); };
}

DialogSearch::~DialogSearch()
{
    // The window has ended the search by now; should it not have, the port goes back all the same.
    if (m_search.Running()) m_host.SearchEnds();
}

bool DialogSearch::StartWith(const SearchOptions& options, std::string& error)
{
    if (!m_host.SearchBegins([this](uint8_t byte) { m_search.ByteReceived(byte); }, [this] { m_search.Cancel(); },
                               error))
        return false;
    if (m_search.Start(options)) return true;
    // The port was already lent, so a search that cannot start has to return it here.
    m_host.SearchEnds();
    error = m_search.Failure();
    return false;
}

void DialogSearch::StartSearch()
{
    ClearFound();
    std::string error;
    if (!StartWith(Options(), error)) ShowState(error);
    else Redraw();
}

void DialogSearch::SetIdRange(int first, int last)
{
    SearchChoices choices = Choices();
    choices.firstId = first;
    choices.lastId = last;
    ShowChoices(choices);
}

void DialogSearch::ChooseBauds(const std::vector<uint32_t>& bauds)
{
    SearchChoices choices = Choices();
    CheckSearchBauds(choices, bauds);
    ShowChoices(choices);
}

void DialogSearch::ChooseParities(const std::vector<char>& parities)
{
    SearchChoices choices = Choices();
    CheckSearchParities(choices, parities);
    ShowChoices(choices);
}

void DialogSearch::UseFound(int row)
{
    // A row is refused while a search runs, because UseFoundModule would reopen the port it is
    // using.
    if (row < 0 || static_cast<size_t>(row) >= m_search.Found().size() || m_search.Running()) return;
    m_host.UseFoundModule(m_search.Found()[static_cast<size_t>(row)]);
}

void DialogSearch::EndSearch()
{
    // Cleared before Cancel, so that the cancelled search no longer redraws a window that is
    // closing.
    m_search.onChange = nullptr;
    m_search.Cancel();
}

bool DialogSearch::SwitchTo(uint32_t baud, char parity, std::string& error)
{
    return m_host.SearchSwitchTo(baud, parity, error);
}

void DialogSearch::Send(const uint8_t* bytes, size_t count)
{
    m_host.SearchSend(bytes, count);
}

void DialogSearch::Finished()
{
    StopTimer();
    m_host.SearchEnds();
}

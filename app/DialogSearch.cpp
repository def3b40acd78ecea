#include "DialogSearch.h"

#include "ConfigDlg.h"

DialogSearch::~DialogSearch()
{
    // The window has ended the search by now; should it not have, the port goes back all the same.
    if (m_search.Running()) m_dialog.SearchEnds();
}

bool DialogSearch::StartWith(const SearchOptions& options, std::string& error)
{
    if (!m_dialog.SearchBegins([this](uint8_t byte) { m_search.ByteReceived(byte); }, [this] { m_search.Cancel(); },
                               error))
        return false;
    if (m_search.Start(options)) return true;
    m_dialog.SearchEnds();
    error = m_search.Failure();
    return false;
}

void DialogSearch::UseFound(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= m_search.Found().size() || m_search.Running()) return;
    m_dialog.UseFoundModule(m_search.Found()[static_cast<size_t>(row)]);
}

void DialogSearch::EndSearch()
{
    m_search.onChange = nullptr;
    m_search.Cancel();
}

bool DialogSearch::SwitchTo(uint32_t baud, char parity, std::string& error)
{
    return m_dialog.SearchSwitchTo(baud, parity, error);
}

void DialogSearch::Send(const uint8_t* bytes, size_t count)
{
    m_dialog.SearchSend(bytes, count);
}

void DialogSearch::Finished()
{
    StopTimer();
    m_dialog.SearchEnds();
}

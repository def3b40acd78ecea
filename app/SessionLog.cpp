#include "SessionLog.h"

#include "LogFile.h"

#include <cerrno>

SessionLog::~SessionLog()
{
    Close();
}

bool SessionLog::Open(const std::string& path, std::string& error)
{
    Close();
    std::FILE* file = CreateRegularFile(path, error);
    if (!file) return false;
    m_file = file;
    m_path = path;
    m_written = 0;
    return Put(SampleCsvHeader(), error);
}

bool SessionLog::Put(const std::string& text, std::string& error)
{
    if (!m_file) {
        error = "the log is not open";
        return false;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() || !SyncToDisk(m_file)) {
        error = LogFileReason(m_path, errno ? errno : EIO);
        // Part of the row may have reached the file before the disk was full: cut it off, so
        // that the log holds whole rows only. What the C library still holds goes with it.
        std::fflush(m_file);
        CutTo(m_file, m_written);
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    m_written += text.size();
    if (!StillAtPath(m_file, m_path)) {
        error = m_path + ": " + kLogFileGone;
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool SessionLog::Write(const SampleRow& row, std::string& error)
{
    return Put(SampleCsvRow(row), error);
}

void SessionLog::Close()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

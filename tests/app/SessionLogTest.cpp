// The session log's file: every row on disk before the next, only a regular file, and a write
// that fails or a file that went away stops the log with its reason.
#include "SessionLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#ifndef _WIN32
#include "support/FileSizeLimit.h"
#endif

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

SampleRow OkRow()
{
    SampleRow row;
    row.timeMs = 1000000000123;
    row.port = "COM3";
    row.status = "ok";
    SetSampleInputs(row, Model::I20, Mode::FourToTwenty, {0, 10000, 20000, 65035});
    return row;
}

class SessionLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("velmor-log-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = folder / "session.csv";
    }
    void TearDown() override
    {
        log.Close();
        fs::remove_all(folder);
    }
    fs::path folder, path;
    SessionLog log;
};

TEST_F(SessionLogFile, EveryRowIsInTheFileBeforeTheNextIsWritten)
{
    std::string error;
    ASSERT_TRUE(log.Open(path.string(), error)) << error;
    EXPECT_EQ(FileText(path), SampleCsvHeader());
    std::string expected = SampleCsvHeader();
    for (int i = 0; i < 3; ++i) {
        SampleRow row = OkRow();
        row.timeMs += i * 100;
        ASSERT_TRUE(log.Write(row, error)) << error;
        expected += SampleCsvRow(row);
        EXPECT_EQ(FileText(path), expected) << "after row " << i; // read by another opener
    }
}

TEST_F(SessionLogFile, APathBeyondAsciiIsTheFileOfThatName)
{
    const fs::path named = folder / fs::path(std::u8string(u8"会话 µA.csv"));
    const std::u8string utf8 = named.u8string();
    std::string error;
    ASSERT_TRUE(log.Open(std::string(utf8.begin(), utf8.end()), error)) << error;
    ASSERT_TRUE(log.Write(OkRow(), error)) << error;
    log.Close();
    EXPECT_EQ(FileText(named), std::string(SampleCsvHeader()) + SampleCsvRow(OkRow()));
}

TEST_F(SessionLogFile, AFileThatCannotBeMadeIsRefusedWithItsPath)
{
    std::string error;
    const fs::path missing = folder / "no such folder" / "session.csv";
    EXPECT_FALSE(log.Open(missing.string(), error));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
}

TEST_F(SessionLogFile, OnlyARegularFileIsTakenAndNothingWaitsForAReader)
{
    // A named pipe with no reader would hold the opener until one came; a device takes rows
    // and keeps none.
#ifdef _WIN32
    const std::vector<std::string> refused = {"NUL"};
#else
    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> refused = {fifo.string(), "/dev/null"};
#endif
    for (const std::string& name : refused) {
        std::string error;
        EXPECT_FALSE(log.Open(name, error)) << name;
        EXPECT_FALSE(log.IsOpen());
        EXPECT_EQ(error, name + ": not a regular file (a pipe, a device or a socket cannot hold a log)");
    }
}

TEST_F(SessionLogFile, AFileRemovedWhileLoggingStopsTheLogWithItsReason)
{
    // The folder goes, the file with it: rows would go to a file nobody can find.
    std::string error;
    ASSERT_TRUE(log.Open(path.string(), error)) << error;
    ASSERT_TRUE(log.Write(OkRow(), error)) << error;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (fs::exists(path)) GTEST_SKIP() << "this system does not remove a folder with a file open in it";
    EXPECT_FALSE(log.Write(OkRow(), error));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(error, path.string() + ": the file is no longer there (removed, or moved away with its folder)");
    EXPECT_FALSE(log.Write(OkRow(), error)); // stays stopped
}

TEST_F(SessionLogFile, AFullDiskStopsTheLogWithItsReasonAndKeepsTheRowsWritten)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file size limit is how the test fills the disk; Windows has none";
#else
    // The process may write the header, two rows and half of the third: that one finds the disk
    // full in its middle.
    const size_t rows = std::string(SampleCsvHeader()).size() + 2 * SampleCsvRow(OkRow()).size();
    const size_t room = rows + SampleCsvRow(OkRow()).size() / 2;
    std::string error;
    ASSERT_TRUE(log.Open(path.string(), error)) << error;
    bool first = false, second = false, third = false;
    {
        FileSizeLimit full(room);
        ASSERT_TRUE(full.Set());
        first = log.Write(OkRow(), error);
        second = log.Write(OkRow(), error);
        third = log.Write(OkRow(), error);
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(third);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    // Two whole rows, and the part of the third that reached the file cut off again.
    EXPECT_EQ(FileText(path), std::string(SampleCsvHeader()) + SampleCsvRow(OkRow()) + SampleCsvRow(OkRow()));
    EXPECT_FALSE(log.Write(OkRow(), error)); // stays stopped
#endif
}

} // namespace

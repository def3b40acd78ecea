#pragma once
// A folder of a test's own under the temporary directory, named after the test, empty at the
// start and gone at the end; and a file's whole text.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TestFolder {
public:
    // "velmor-<kind>-<the test's name>-<a number of this run>"
    explicit TestFolder(const std::string& kind)
    {
        const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = std::filesystem::temp_directory_path() /
                 ("velmor-" + kind + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                  std::to_string(run));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

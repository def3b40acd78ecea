// The velmor-config program's command line, run as a user would run it: without a display.

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// velmor-config with `args` and an environment without any display.
ProgramOutcome RunConfig(std::vector<std::string> args)
{
    return RunProgram(VELMOR_CONFIG_PATH, std::move(args), {HomeEntry()});
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithoutADisplay)
{
    const ProgramOutcome version = RunConfig({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("velmor-config ") + VELMOR_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    for (const char* help : {"--help", "-h"}) {
        const ProgramOutcome o = RunConfig({help});
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.out.rfind("usage: velmor-config", 0), 0u) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST(CommandLine, AnUnknownOptionIsAUsageError)
{
    const ProgramOutcome o = RunConfig({"--port"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("velmor-config: unknown option '--port'\nusage: velmor-config", 0), 0u) << o.err;
}

TEST(CommandLine, WithoutADisplayItSaysSoInOneLine)
{
    const ProgramOutcome o = RunConfig({});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
}

} // namespace

#pragma once
// The programs the tests run: the build's own, or another build's where VELMOR_TEST_VELMOR and
// VELMOR_TEST_SIM say (a cross build's, run under an emulator through a wrapper: the tests then
// drive the ARM programs as they drive the build's).

#include <cstdlib>

#ifdef VELMOR_CLI_PATH
inline const char* VelmorProgram()
{
    const char* given = std::getenv("VELMOR_TEST_VELMOR");
    return given && *given ? given : VELMOR_CLI_PATH;
}
#endif

#ifdef VELMOR_SIM_PATH
inline const char* SimProgram()
{
    const char* given = std::getenv("VELMOR_TEST_SIM");
    return given && *given ? given : VELMOR_SIM_PATH;
}
#endif

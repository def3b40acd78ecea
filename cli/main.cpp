// velmor: the command-line companion of Velmor Configuration. See velmor --help.

#include "CliOptions.h"
#include "Commands.h"
#include "ConfigFile.h"
#include "Journal.h"
#include "JsonText.h"

#ifdef _WIN32
#include "TextConversion.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include <csignal>
#include <exception>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every text velmor is given goes into records, topics and JSON as it stands: one that is not
// UTF-8 is refused here, naming its option, before anything is opened.
bool AllUtf8(const std::vector<std::string>& args, std::string& error)
{
    std::string option = "the command";
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.rfind("--", 0) == 0) option = word.substr(0, word.find('='));
        if (!IsUtf8(word)) {
            error = "the value of " + option + " is not UTF-8 text";
            return false;
        }
    }
    return true;
}

int Run(int argc, char** argv)
{
    // A reader that goes away (`velmor read | head -2`) makes a write fail, which ends the run
    // with its own status and the line closed cleanly, instead of killing the process.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    CliOptions o;
    std::string error;
    // --config FILE: the file's options first, the command line's after them (they win).
    std::vector<std::string> args;
    std::string configFile;
    ConfigWords configWords;
    if (!ExpandConfig(argc, argv, args, configFile, configWords, error)) {
        Tell(Priority::Error, "velmor: --config %s\n", error.c_str());
        return EXIT_BAD_USAGE;
    }
    if (!AllUtf8(args, error)) {
        Tell(Priority::Error, "velmor: %s\n", error.c_str());
        return EXIT_BAD_USAGE;
    }
    std::vector<char*> words;
    for (std::string& a : args) words.push_back(a.data());
    words.push_back(nullptr);
    if (!ParseCli(static_cast<int>(args.size()), words.data(), o, error)) {
        // The line that says what is wrong (and where in the config file); the help is one
        // command away.
        const std::string help = KnownCommand(o.command) ? "velmor " + o.command + " --help" : "velmor --help";
        Tell(Priority::Error, "velmor: %s%s\nsee %s\n", ConfigLineOf(error, configFile, configWords).c_str(),
             error.c_str(), help.c_str());
        return EXIT_BAD_USAGE;
    }
    if (o.version) {
        std::printf("velmor %s\n", VELMOR_VERSION);
        return EXIT_DONE;
    }
    if (o.help) {
        std::fputs(HelpText(o.command).c_str(), stdout);
        return EXIT_DONE;
    }
    if (o.command == "ports") return RunPorts(o);
    if (o.command == "get") return RunGet(o);
    if (o.command == "set") return RunSet(o, o);
    if (o.command == "read") return RunRead(o);
    if (o.command == "loopcheck") return RunLoopCheck(o, o);
    if (o.command == "commission") return RunCommission(o);
    return RunScan(o);
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing velmor does is meant to throw; should something still, the run ends with a line
    // that says so and a status of its own, never an abort (which a service would restart
    // into the same fault every few seconds).
    try {
#ifdef _WIN32
        // The console shows UTF-8 as velmor writes it, and the words of the command line come as
        // the system has them (UTF-16), not through the code page, which has no room for most.
        ::SetConsoleOutputCP(CP_UTF8);
        // Bytes out as velmor writes them, as on Linux: a CSV's \r\n stays \r\n, a line ends in \n.
        ::_setmode(::_fileno(stdout), _O_BINARY);
        ::_setmode(::_fileno(stderr), _O_BINARY);
        int count = 0;
        wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        std::vector<std::string> words;
        std::vector<char*> pointers;
        for (int i = 0; wide && i < count; ++i) words.push_back(Utf8FromWide(wide[i]));
        ::LocalFree(wide);
        for (std::string& word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
        if (!words.empty()) return Run(static_cast<int>(words.size()), pointers.data());
#endif
        return Run(argc, argv);
    } catch (const std::exception& e) {
        Tell(Priority::Error, "velmor: unexpected fault: %s\n", e.what());
    } catch (...) {
        Tell(Priority::Error, "velmor: unexpected fault\n");
    }
    return EXIT_FAULT;
}

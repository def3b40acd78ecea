/*
 * Takes a simulator from its command line to a filled bus. ReadCommandLine comes first, since
 * PopulateBus builds the modules from the Options it fills; SayServing then reports from the bus
 * itself. The calibrator is shared between the caller and the modules' signal functions, so what
 * the caller applies to it shows in later readings.
 */
#include "SimSetup.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

int ReadCommandLine(int argc, char** argv, const char* version, Options& o)
{
    if (!ParseOptions(argc, argv, o)) return 2;
    if (o.answered == Options::Answered::Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.answered == Options::Answered::Version) {
        std::printf("velmor-sim %s\n", version);
        return 0;
    }
    return -1;
}

void PopulateBus(const Options& o, ModuleBus& bus, std::shared_ptr<Calibrator>& calibrator)
{
    std::vector<ModuleSettings> modules = {o.settings};
    modules.insert(modules.end(), o.extraModules.begin(), o.extraModules.end());
    if (!o.control.empty()) {
        std::array<double, 4> start{};
        const std::array<uint16_t, 4> defaults = DefaultInputs(o.settings.model);
        // From thousandths to mA or V: 4000 becomes 4.0. The start is the model's defaults even
        // when --inputs is given.
        for (size_t k = 0; k < start.size(); ++k) start[k] = defaults[k] / 1000.0;
        calibrator = std::make_shared<Calibrator>(o.settings.model, start);
    }
    // A panel: the module's setting once a module, the later ones plugged in one at a time.
    for (int k = 1; k < o.panel; ++k)
        modules.insert(modules.begin() + k, o.panelModules.empty() ? o.settings : o.panelModules[static_cast<size_t>(k)]);
    for (size_t i = 0; i < modules.size(); ++i) {
        const ModuleSettings& m = modules[i];
        // With a panel of 3 and one --module, positions 0 to 2 follow the calibrator and position
        // 3 does not; without a panel only position 0 does.
        const bool calibrated = calibrator && (i == 0 || static_cast<int>(i) < o.panel);
        SimulatedModule module = calibrated
                                     ? SimulatedModule(m, [calibrator](double seconds) { return calibrator->At(seconds); })
                                 : o.waveform ? SimulatedModule(m, WaveformSignals(m.model))
                                              : SimulatedModule(m, FixedInputs(o.inputs.value_or(DefaultInputs(m.model))));
        if (o.numbered) module.NumberInputs();
        if (i > 0 && static_cast<int>(i) < o.panel) bus.AddWaiting(std::move(module));
        else bus.Add(std::move(module));
    }
}

void SayServing(const ModuleBus& bus, const std::string& where)
{
    for (size_t i = 0; i < bus.Size(); ++i) {
        const SimulatedModule& m = bus.Module(i);
        std::printf("velmor-sim: %s, ID %u, %u baud, parity %c, serving on %s\n", ModelName(m.Settings().model),
                    m.Settings().id, m.BaudRate(), m.ParityLetter(), where.c_str());
    }
    if (bus.Waiting() > 0)
        std::printf("velmor-sim: %zu more modules of the panel, each plugged in once the one before is set away\n",
                    bus.Waiting());
    // Output to a pipe or file is held back in a buffer, and the simulator now serves until
    // stopped, so a waiting script would not see these lines.
    std::fflush(stdout);
}

// The simulator's framing and answers over a random line: every reply it gives carries a
// passing check and the module's own address, and its settings stay inside their tables.

#include "Crc16.h"
#include "RtuFramer.h"
#include "SimulatedModule.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    ModuleSettings settings;
    settings.model = (data[0] & 1) ? Model::V10 : Model::I20;
    SimulatedModule module(settings, WaveformSignals(settings.model));
    RtuFramer framer;
    double seconds = 0;
    auto check = [&](const std::vector<uint8_t>& frame) {
        const uint8_t id = module.Settings().id;
        const auto reply = module.Answer(frame, seconds);
        if (!reply) return;
        if (reply->size() < 5 || Crc16OfBlock(reply->data(), reply->size()) != 0 || (*reply)[0] != id) std::abort();
        const ModuleSettings& now = module.Settings();
        if (now.id < 1 || now.id > 254 || now.baudIndex > 7 || now.parityIndex > 2 || now.mode > 1) std::abort();
        if (module.BaudRate() < 1200 || module.BaudRate() > 115200) std::abort();
    };
    for (size_t i = 1; i < size; ++i) {
        seconds += 0.001;
        // A byte of 0xFF followed by 0x00 stands for a silence on the line.
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) {
            if (auto frame = framer.Silence()) check(*frame);
            ++i;
            continue;
        }
        if (auto frame = framer.Push(data[i])) check(*frame);
    }
    if (auto frame = framer.Silence()) check(*frame);
    return 0;
}

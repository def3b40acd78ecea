// velmor read polling three modules back to back at 115200 baud (velmor-sim paced at the line's
// byte rate, every input moving with --waveform, so that every read changes something: the most
// a by-exception publisher ever sends) with Sparkplug B on against off (the goal: at least
// 0.98x), to a mosquitto broker started here; and the bytes a sample costs on the broker:
// Sparkplug's data messages against velmor's own JSON samples.
//
//   build/bench/bench_sparkplug [rounds, default 600]

#include "CsvRate.h"
#include "support/MosquittoBroker.h"
#include "support/MqttSubscriber.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A figure of velmor's summary: the number after `label`.
long long Figure(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + label.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::stol(argv[1]) : 600;
    MosquittoBroker broker;
    SimProcess sim(5, {"--pace", "--baud", "115200", "--waveform", "--id", "1", "--module", "id=2,baud=115200",
                       "--module", "id=3,baud=115200"});
    const std::string state = (std::filesystem::temp_directory_path() / "velmor-bench-sparkplug").string();
    std::printf("velmor read, 3 modules at 115200 baud, --interval 0, %ld rounds, every input moving\n", rounds);
    struct Setting {
        const char* name;
        std::vector<std::string> args;
    };
    const std::string url = broker.Url();
    const Setting settings[] = {
        {"off (no broker)", {}},
        {"Sparkplug B", {"--mqtt", url, "--sparkplug", "Bench/Line1", "--sparkplug-only"}},
        {"velmor's JSON topics", {"--mqtt", url, "--topic-prefix", "bench"}},
        {"both", {"--mqtt", url, "--topic-prefix", "bench", "--sparkplug", "Bench/Line1"}},
    };
    double off = 0;
    for (const Setting& s : settings) {
        MqttSubscriber json(broker.Port(), "bench/+/inputs");
        std::vector<std::string> args = {"read", "--port", sim.LinkPath(), "--baud", "115200", "--ids", "1,2,3",
                                         "--interval", "0", "--count", std::to_string(rounds), "--csv"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        const ProgramOutcome o = RunProgram(VELMOR_CLI_PATH, args, {HomeEntry(), "XDG_STATE_HOME=" + state});
        size_t samples = 0;
        const double rate = CsvRate(o.out, samples);
        if (o.code != 0 || samples != static_cast<size_t>(3 * rounds)) {
            std::fprintf(stderr, "bench_sparkplug: %s: %zu samples of %ld: %s", s.name, samples, 3 * rounds, o.err.c_str());
            return 1;
        }
        if (off == 0) off = rate;
        std::printf("%-22s %7.1f samples/s  %6.3fx of off", s.name, rate, rate / off);
        if (const long long bytes = Figure(o.err, "data messages; "); bytes >= 0)
            std::printf("; Sparkplug: %lld data messages, %.1f bytes a sample", Figure(o.err, "Sparkplug: published "),
                        static_cast<double>(bytes) / static_cast<double>(samples));
        if (s.name[0] == 'v') {
            json.WaitFor([&](const auto& m) { return m.size() >= samples; }, 5000);
            size_t bytes = 0;
            for (const MqttMessage& m : json.Messages()) bytes += m.payload.size();
            std::printf("; JSON: %.1f bytes a sample", static_cast<double>(bytes) / static_cast<double>(json.Messages().size()));
        }
        std::printf("\n");
    }
    std::filesystem::remove_all(state);
    return 0;
}

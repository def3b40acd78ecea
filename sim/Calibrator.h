#pragma once
// The simulator playing the calibrator on a module's four loops, for loop checks and demos:
// each channel's signal is set from outside (one line at a time, from --control), reaches its
// new value over a settling ramp, and may carry noise. Plain code; the caller reads the lines.

#include "SimulatedModule.h"

#include <array>
#include <optional>
#include <random>
#include <string>

class Calibrator {
public:
    // `start`: each channel's signal at first, in mA (KVT-6150-I20) or V (KVT-6150-V10).
    Calibrator(Model model, std::array<double, 4> start);

    // One control line, at `seconds` since start:
    //   "AI1 12.000 mA" (or "AI1 7.5 V" on a KVT-6150-V10)  the channel's signal
    //   "AI1 raw 10000"                                      a raw register value, as it stands
    //   "noise 0.005"   each reading off by up to this much (mA or V) either way; 0: none
    //   "ramp 1.5"      new signals are reached over this many seconds; 0: at once
    //   "hysteresis 0.05"  a signal reached from above reads this much higher (a transmitter
    //                   that lags on the way down); 0: none
    // Blank lines and lines starting with # are taken and do nothing. False, with `error`
    // saying why, for a line it does not take (nothing changes then).
    bool Apply(const std::string& line, double seconds, std::string& error);
    // What the four loops carry at `seconds`.
    std::array<ChannelValue, 4> At(double seconds);

private:
    struct Channel {
        double from = 0, to = 0; // the ramp's ends
        double since = 0;        // when the ramp began
        std::optional<uint16_t> raw;
        bool down = false; // its last change went down
    };
    double Signal(const Channel& c, double seconds) const;

    Model m_model;
    std::array<Channel, 4> m_channels{};
    double m_noise = 0;
    double m_rampSeconds = 0;
    double m_hysteresis = 0;
    std::mt19937 m_random{6150};
};

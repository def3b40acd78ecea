#include "Calibrator.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

Calibrator::Calibrator(Model model, std::array<double, 4> start) : m_model(model)
{
    // Equal ends keep the signal constant until a first command.
    for (size_t k = 0; k < start.size(); ++k) m_channels[k].from = m_channels[k].to = start[k];
}

double Calibrator::Signal(const Channel& c, double seconds) const
{
    // Testing for 0 here also keeps the division below from dividing by it. From 4 to 12 over 2 s,
    // begun at 10 s, the signal at 10.5 s is 4 + 8 * 0.5 / 2 = 6.
    if (m_rampSeconds <= 0 || seconds >= c.since + m_rampSeconds) return c.to;
    return c.from + (c.to - c.from) * (seconds - c.since) / m_rampSeconds;
}

bool Calibrator::Apply(const std::string& line, double seconds, std::string& error)
{
    std::istringstream in(line);
    std::string what;
    if (!(in >> what) || what[0] == '#') return true;
    // A number, all of the word: "12.5" but not "12.5x" or "".
    const auto number = [](const std::string& word, double& value) {
        char* end = nullptr;
        value = std::strtod(word.c_str(), &end);
        return !word.empty() && *end == '\0';
    };
    std::string first, second, rest;
    in >> first >> second;
    const bool extra = static_cast<bool>(in >> rest);
    double value = 0;
    if (what == "noise" || what == "ramp" || what == "hysteresis") {
        if (!number(first, value) || value < 0 || !second.empty()) {
            error = "'" + line + "': " + what + " takes one number, 0 or more";
            return false;
        }
        (what == "noise" ? m_noise : what == "ramp" ? m_rampSeconds : m_hysteresis) = value;
        return true;
    }
    const bool channel = what.size() == 3 && what.compare(0, 2, "AI") == 0 && what[2] >= '0' && what[2] <= '3';
    if (!channel || extra) {
        error = "'" + line + "': AI0..AI3 and a value (\"AI1 12.000 mA\", \"AI1 raw 10000\"), noise, ramp or hysteresis";
        return false;
    }
    Channel& c = m_channels[static_cast<size_t>(what[2] - '0')];
    if (first == "raw") {
        if (!number(second, value) || value < 0 || value > 65535 || value != static_cast<int>(value)) {
            error = "'" + line + "': a raw value is a whole number 0..65535";
            return false;
        }
        c.raw = static_cast<uint16_t>(value);
        return true;
    }
    const bool volts = SpecOf(m_model).unit == InputUnit::Volt;
    const char* unit = volts ? "V" : "mA";
    if (!number(first, value) || second != unit) {
        error = "'" + line + "': a signal in " + unit + " (\"" + what + " " + (volts ? "7.5" : "12.000") +
                " " + unit + "\")";
        return false;
    }
    c.from = c.raw ? c.to : Signal(c, seconds);
    c.down = value < c.from;
    c.to = value;
    c.since = seconds;
    c.raw.reset();
    return true;
}

std::array<ChannelValue, 4> Calibrator::At(double seconds)
{
    std::uniform_real_distribution<double> noise(-m_noise, m_noise);
    std::array<ChannelValue, 4> values{};
    for (size_t k = 0; k < values.size(); ++k) {
        values[k].raw = m_channels[k].raw;
        values[k].signal = Signal(m_channels[k], seconds) + (m_channels[k].down ? m_hysteresis : 0) +
                           (m_noise > 0 ? noise(m_random) : 0);
    }
    return values;
}

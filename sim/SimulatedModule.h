#pragma once
// A simulated KVT-6150 module: its registers and its answers to Modbus RTU requests, without
// any I/O. Function 3 (read holding registers) and 6 (write single register); it answers only
// to its own ID and gives the standard exception replies.
//
// Contract: Answer() never throws; a frame that is malformed, fails its check or is addressed
// to another ID gets no answer (std::nullopt), as a module on a shared line would.

#include <array>
#include "ModuleCatalogue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct ModuleSettings {
    Model model = Model::I20;
    uint8_t id = 1;
    uint8_t baudIndex = 3; // 9600
    uint8_t parityIndex = 0; // None
    uint8_t mode = 0; // the mode register: 0 0~20mA
    // A module that comes and goes (for tests of what a master does about it): it ignores
    // the first `lateBy` requests addressed to it (still starting up), and after answering
    // `answers` of them it falls silent for good (unplugged); -1: no end.
    long lateBy = 0;
    long answers = -1;
    // A module that drops out a while: after answering `pauseAfter` requests it ignores the
    // next `pauseFor`, then answers again.
    long pauseAfter = 0;
    long pauseFor = 0;
};

// The raw input registers (thousandths of mA or V) at a moment, in seconds since start.
using InputSource = std::function<std::array<uint16_t, 4>(double seconds)>;

// Fixed values.
InputSource FixedInputs(std::array<uint16_t, 4> raw);

// What a channel's loop carries at a moment: a signal in mA (KVT-6150-I20) or V (KVT-6150-V10)
// that the module converts by its mode when the register is read, as its converter does; or a
// raw register value as it stands (for odd values).
struct ChannelValue {
    double signal = 0;
    std::optional<uint16_t> raw;
};
using SignalSource = std::function<std::array<ChannelValue, 4>(double seconds)>;

// The register the module shows for `signal` in `mode`: 0~20mA mA x 1000; 4~20mA
// (mA - 4) x 20000 / 16 as a signed value (below 4 mA negative); V10 V x 1000. Clamped to the
// register's range.
uint16_t EncodeSignal(Model model, uint8_t mode, double signal);

// A slow waveform per channel: 4 to 20 mA (or 0 to 10 V) over a minute, channels a quarter
// period apart.
SignalSource WaveformSignals(Model model);

class SimulatedModule {
public:
    SimulatedModule(ModuleSettings settings, InputSource inputs);
    // Inputs that are loop signals: each read converts them by the mode the module has then.
    SimulatedModule(ModuleSettings settings, SignalSource loops);

    // The reply to one request frame (check bytes included).
    std::optional<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& frame, double seconds);

    const ModuleSettings& Settings() const { return m_settings; }
    // Inputs that name the request they answer: AI0..AI3 all read the number of requests this
    // module has heard so far, this one included (1, 2, ...), so a reply can be matched to its
    // request by whoever reads it.
    void NumberInputs() { m_numbered = true; }
    // The baud rate and parity letter the line should run at now.
    uint32_t BaudRate() const;
    char ParityLetter() const;

    static constexpr uint8_t EX_ILLEGAL_FUNCTION = 0x01;
    static constexpr uint8_t EX_ILLEGAL_ADDRESS = 0x02;
    static constexpr uint8_t EX_ILLEGAL_VALUE = 0x03;

private:
    std::optional<uint16_t> ReadRegister(uint16_t reg, double seconds) const;
    std::vector<uint8_t> Exception(uint8_t function, uint8_t code) const;

    ModuleSettings m_settings;
    InputSource m_inputs;
    SignalSource m_signals; // set: the inputs are signals, not registers
    bool m_numbered = false;
    uint16_t m_requestsHeard = 0;
};

// Appends the two check bytes of `frame` (line order).
void AppendCheck(std::vector<uint8_t>& frame);

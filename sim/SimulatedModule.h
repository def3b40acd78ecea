#pragma once
// A simulated KVT-6150 module: its registers and its answers to Modbus RTU requests, without
// any I/O. Function 3 (read holding registers) and 6 (write single register); it answers only
// to its own ID and gives the standard exception replies.
//
// Contract: Answer() never throws; a frame that is malformed, fails its check or is addressed
// to another ID gets no answer (std::nullopt), as a module on a shared line would.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class ModuleModel { I20, V10 };

struct ModuleSettings {
    ModuleModel model = ModuleModel::I20;
    uint8_t id = 1;
    uint8_t baudIndex = 3; // 9600
    uint8_t parityIndex = 0; // None
    uint8_t mode = 0; // 0~20mA
    // A module that comes and goes (for tests of what a master does about it): it ignores
    // the first `lateBy` requests addressed to it (still starting up), and after answering
    // `answers` of them it falls silent for good (unplugged); -1: no end.
    long lateBy = 0;
    long answers = -1;
};

// The raw input registers (thousandths of mA or V) at a moment, in seconds since start.
using InputSource = std::function<std::array<uint16_t, 4>(double seconds)>;

// Fixed values.
InputSource FixedInputs(std::array<uint16_t, 4> raw);
// A slow waveform per channel: 4 to 20 mA (or 0 to 10 V) over a minute, channels a quarter
// period apart; in mode 1 (4~20mA) the current is shown as 0..20000.
InputSource WaveformInputs(const ModuleSettings& settings);

class SimulatedModule {
public:
    SimulatedModule(ModuleSettings settings, InputSource inputs);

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
    bool m_numbered = false;
    uint16_t m_requestsHeard = 0;
};

// Appends the two check bytes of `frame` (line order).
void AppendCheck(std::vector<uint8_t>& frame);

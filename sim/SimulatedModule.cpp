/*
 * Answers Modbus frames from a module's settings and its four inputs. Answer checks the frame and
 * the ID, then reads through ReadRegister or writes into m_settings, so a write changes how the
 * next frame is treated. Inputs come from the one source given at construction: raw registers, or
 * loop signals that EncodeSignal converts at each read. The lateBy, answers and pause fields are
 * only carried in the settings; Answer does not act on them.
 */
#include "SimulatedModule.h"

#include "Crc16.h"
#include "ModuleRequest.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four bytes are the least a frame can have: ID, function and two check bytes. Answer relies on
// this when it reads the first two.
bool CheckPasses(const std::vector<uint8_t>& frame)
{
    return frame.size() >= 4 && Crc16OfBlock(frame.data(), frame.size()) == 0;
}

} // namespace

// Call this last, since the check covers only the bytes already in `frame`.
void AppendCheck(std::vector<uint8_t>& frame)
{
    const uint16_t check = Crc16OfBlock(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(check >> 8));
    frame.push_back(static_cast<uint8_t>(check & 0xFF));
}

InputSource FixedInputs(std::array<uint16_t, 4> raw)
{
    return [raw](double) { return raw; };
}

uint16_t EncodeSignal(Model model, uint8_t mode, double signal)
{
    double counts;
    // The model has a say as well as the mode number, so a model without the 4~20mA mode is scaled
    // by 1000.
    if (ModeOf(model, ModeAt(mode)) != Mode::FourToTwenty) {
        counts = std::clamp(std::round(signal * 1000), 0.0, 65535.0);
        return static_cast<uint16_t>(counts);
    }
    // 12 mA gives 8 x 1250 = 10000, and 0 mA gives -5000, which the register shows as 60536 in
    // two's complement. Clamping comes first because converting a double outside the integer's
    // range is undefined.
    counts = std::clamp(std::round((signal - 4) * 20000 / 16), -32768.0, 32767.0);
    return static_cast<uint16_t>(static_cast<int16_t>(counts));
}

SignalSource WaveformSignals(Model model)
{
    // Over the live span where the model has one (4..20 mA), else over its whole span.
    const SignalLimits span = SpanLimits(model, Mode::FourToTwenty);
    return [span](double seconds) {
        std::array<ChannelValue, 4> values{};
        for (int k = 0; k < 4; ++k) {
            // A quarter period is 15 seconds: at time 0 an I20 shows 4, 12, 20 and 12 mA.
            const double phase = 2 * kPi * (seconds / 60.0 + k / 4.0);
            const double level = 0.5 - 0.5 * std::cos(phase); // 0..1 over a minute
            values[static_cast<size_t>(k)].signal = span.low + (span.high - span.low) * level;
        }
        return values;
    };
}

SimulatedModule::SimulatedModule(ModuleSettings settings, InputSource inputs)
    : m_settings(settings), m_inputs(std::move(inputs))
{
}

SimulatedModule::SimulatedModule(ModuleSettings settings, SignalSource loops)
    : m_settings(settings), m_signals(std::move(loops))
{
}

uint32_t SimulatedModule::BaudRate() const
{
    // The remainder keeps the lookup inside the table whatever index the settings were built with.
    return MODULE_BAUD_RATES[m_settings.baudIndex % 8];
}

char SimulatedModule::ParityLetter() const
{
    return MODULE_PARITY_LETTERS[m_settings.parityIndex % 3];
}

std::optional<uint16_t> SimulatedModule::ReadRegister(uint16_t reg, double seconds) const
{
    if (reg <= REG_INPUTS + 3) {
        // Numbering wins over both input sources, and below a raw value wins over a signal.
        if (m_numbered) return m_requestsHeard;
        if (!m_signals) return m_inputs(seconds)[reg - REG_INPUTS];
        const ChannelValue value = m_signals(seconds)[reg - REG_INPUTS];
        return value.raw ? *value.raw : EncodeSignal(m_settings.model, m_settings.mode, value.signal);
    }
    switch (reg) {
    case REG_ID: return m_settings.id;
    case REG_BAUD: return m_settings.baudIndex;
    case REG_PARITY: return m_settings.parityIndex;
    case REG_MODE:
        if (SpecOf(m_settings.model).hasMode) return m_settings.mode;
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::vector<uint8_t> SimulatedModule::Exception(uint8_t function, uint8_t code) const
{
    std::vector<uint8_t> reply = {m_settings.id, static_cast<uint8_t>(function | 0x80), code};
    AppendCheck(reply);
    return reply;
}

std::optional<std::vector<uint8_t>> SimulatedModule::Answer(const std::vector<uint8_t>& frame, double seconds)
{
    if (!CheckPasses(frame) || frame[0] != m_settings.id) return std::nullopt;
    // Requests that end in an exception count too; those with a bad check or another ID do not.
    // After 65535 the count goes back to 0.
    ++m_requestsHeard;
    const uint8_t function = frame[1];
    if (function != FUNC_READ_HOLDING && function != FUNC_WRITE_SINGLE) return Exception(function, EX_ILLEGAL_FUNCTION);
    // Tested after the function, so unsupported functions of other lengths still get their own
    // exception, and before bytes 2 to 5 are read.
    if (frame.size() != 8) return Exception(function, EX_ILLEGAL_VALUE);

    const uint16_t reg = static_cast<uint16_t>(frame[2] << 8 | frame[3]);
    const uint16_t value = static_cast<uint16_t>(frame[4] << 8 | frame[5]);

    if (function == FUNC_READ_HOLDING) {
        if (value < 1 || value > 125) return Exception(function, EX_ILLEGAL_VALUE);
        std::vector<uint8_t> reply = {m_settings.id, function, static_cast<uint8_t>(2 * value)};
        // The sum is kept in 32 bits: from register 0xFFFF a count of 2 would wrap to 1 in 16
        // bits, and the loop would not run at all.
        for (uint32_t r = reg; r < static_cast<uint32_t>(reg) + value; ++r) {
            const auto content = ReadRegister(static_cast<uint16_t>(r), seconds);
            // One absent register refuses the whole read; the part built so far is dropped.
            if (!content) return Exception(function, EX_ILLEGAL_ADDRESS);
            reply.push_back(static_cast<uint8_t>(*content >> 8));
            reply.push_back(static_cast<uint8_t>(*content & 0xFF));
        }
        AppendCheck(reply);
        return reply;
    }

    // A write: echoed with the old settings, taking effect after the echo.
    std::vector<uint8_t> echo(frame.begin(), frame.end());
    // Values are checked before they are stored, so a refused write changes nothing. After ID 1 is
    // set to 5 the echo still begins with 1, but the next request must be addressed to 5.
    switch (reg) {
    case REG_ID:
        if (value < 1 || value > 254) return Exception(function, EX_ILLEGAL_VALUE);
        m_settings.id = static_cast<uint8_t>(value);
        break;
    case REG_BAUD:
        if (value > 7) return Exception(function, EX_ILLEGAL_VALUE);
        m_settings.baudIndex = static_cast<uint8_t>(value);
        break;
    case REG_PARITY:
        if (value > 2) return Exception(function, EX_ILLEGAL_VALUE);
        m_settings.parityIndex = static_cast<uint8_t>(value);
        break;
    case REG_MODE:
        if (!SpecOf(m_settings.model).hasMode) return Exception(function, EX_ILLEGAL_ADDRESS);
        if (value > 1) return Exception(function, EX_ILLEGAL_VALUE);
        m_settings.mode = static_cast<uint8_t>(value);
        break;
    default:
        return Exception(function, EX_ILLEGAL_ADDRESS);
    }
    return echo;
}

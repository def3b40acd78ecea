#pragma once
// Reception of a module reply: the reply buffer, the frame check over the held bytes and the
// rules that turn a checked reply into what the dialog shows.
//
// Contract: pure functions on plain values. There is no other framing than the check bytes:
// from the fifth held byte on, every held length whose last two bytes check the bytes before
// them is a reply, and it is dispatched on the pending kind with the selections of that moment.

#include "ModuleRequest.h"
#include "ModuleSelections.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

constexpr int kReplyCapacity = 255;

struct ReplyBuffer {
    uint8_t kind = 0;  // pending RequestKind, 0 before the first request
    uint8_t count = 0; // bytes held, at most 255
    std::array<uint8_t, kReplyCapacity> bytes{};
};

// Arms the buffer for a new request: sets the kind and forgets the held bytes (count 0).
// The bytes themselves stay in place.
void ArmReplyBuffer(ReplyBuffer& reply, RequestKind kind);

// Holds `byte` behind the others; with 255 bytes held it is not stored and false is returned.
bool StoreReplyByte(ReplyBuffer& reply, uint8_t byte);

// True when at least five bytes are held and the last two are the check bytes (in line order)
// of the bytes before them.
bool ReplyFrameChecks(const ReplyBuffer& reply);

// What the dialog does with one checked reply. Fields left empty change nothing; the dialog
// applies them in this order: list selections (new ID, module baud, module parity, mode) or
// the inputs, then the status text, then a members-to-controls exchange when asked.
struct ReplyOutcome {
    bool dispatched = false; // the check passed and the pending kind is 1..6
    std::optional<int> newIdIndex;
    std::optional<int> modBaudIndex;
    std::optional<int> modParityIndex;
    std::optional<int> modeIndex;
    bool inputsRead = false;
    std::array<uint32_t, 4> rawInputs{};
    std::array<float, 4> inputs{};
    std::string status; // empty: the status line keeps its text
    bool exchangeToControls = false;
};

// Frame check and dispatch of the held bytes against the pending kind and the selections.
ReplyOutcome EvaluateReply(const ReplyBuffer& reply, const ModuleSelections& selections);

// An input value as its box shows it: general notation, six significant digits ("%.6g"),
// so raw 1234 / 1000 shows as 1.234 and 0 as 0.
std::string FormatInputValue(float value);

// raw / 1000 in single precision, as the module's thousandths of mA or V are shown.
float ScaleRawInput(uint32_t raw);

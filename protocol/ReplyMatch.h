#pragma once
// Which bytes on the line answer which request: the length of a reply frame told from its
// first bytes, and whether a whole frame (check bytes good) answers a given request.
//
// On a shared line a reply may arrive late (after its request timed out), or belong to
// another master; only a frame from the request's ID with its function and its length (for
// a read: the byte count of the registers asked for; for a write: the echo of the same
// register) is taken as the answer.

#include <cstddef>
#include <cstdint>

// The whole length of a reply frame from its first bytes (check bytes included): function 3
// 5 + byte count, function 6 8, an exception (function | 0x80) 5; 0 while too few bytes are
// there to tell, or for a function the modules never answer with.
size_t ReplyFrameLength(const uint8_t* bytes, size_t have);

// Where the first whole frame with good check bytes lies in what was heard, from its oldest byte
// on: a start whose frame is not whole yet, or does not check, is passed by one byte, so that a
// reply behind noise or behind a false start is still found. The bytes before it made no frame.
struct ScannedFrame {
    size_t start = 0;
    size_t length = 0; // 0: no whole frame there (yet)
    bool Found() const { return length > 0; }
};
ScannedFrame FindReplyFrame(const uint8_t* bytes, size_t size);
// What a receiver keeps of bytes that made no frame yet: room for the longest reply (5 + 255
// bytes) behind noise; older bytes go.
constexpr size_t kMostHeldReplyBytes = 1024;

enum class ReplyVerdict {
    Answer,    // the reply to the request (for a write: same ID, function and register)
    Exception, // the request's ID refused its function
    Other,     // a frame that answers something else
};

// `request`: the six bytes of a function 3 or 6 request (no check bytes); `frame`: a frame
// whose check bytes are good.
ReplyVerdict JudgeReply(const uint8_t* request, const uint8_t* frame, size_t length);

// Exception 0x0A (gateway path unavailable) and 0x0B (gateway target device failed to respond):
// a Modbus gateway answers for a module that is not there. No module answered.
constexpr uint8_t kGatewayPathUnavailable = 0x0A;
constexpr uint8_t kGatewayTargetSilent = 0x0B;
inline bool IsGatewayNoModule(uint8_t exceptionCode)
{
    return exceptionCode == kGatewayPathUnavailable || exceptionCode == kGatewayTargetSilent;
}

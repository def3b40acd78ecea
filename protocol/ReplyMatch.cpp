/*
 * Finds a reply among received bytes and decides whether it answers a request. FindReplyFrame
 * tries each start in turn, with ReplyFrameLength giving the expected size and the CRC confirming
 * it. JudgeReply then compares a frame with the request's ID, function and size or register.
 */
#include "ReplyMatch.h"

#include "Crc16.h"
#include "ModuleRequest.h"

size_t ReplyFrameLength(const uint8_t* bytes, size_t have)
{
    if (have < 2) return 0;
    const uint8_t function = bytes[1];
    if (function & 0x80) return 5;
    if (function == FUNC_WRITE_SINGLE) return 8;
    if (function == FUNC_READ_HOLDING) return have < 3 ? 0 : 5 + static_cast<size_t>(bytes[2]);
    return 0;
}

ScannedFrame FindReplyFrame(const uint8_t* bytes, size_t size)
{
    for (size_t start = 0; start < size; ++start) {
        const size_t length = ReplyFrameLength(bytes + start, size - start);
        // Does not wait for the missing bytes, because a false start may claim more than will ever
        // come.
        if (length == 0 || size - start < length) continue;
        // A CRC run over a block that includes its own check bytes comes to zero.
        if (Crc16OfBlock(bytes + start, length) == 0) return {start, length};
    }
    return {};
}

ReplyVerdict JudgeReply(const uint8_t* request, const uint8_t* frame, size_t length)
{
    if (length < 5 || frame[0] != request[0]) return ReplyVerdict::Other;
    const uint8_t function = request[1];
    if (frame[1] == (function | 0x80)) return length == 5 ? ReplyVerdict::Exception : ReplyVerdict::Other;
    if (frame[1] != function) return ReplyVerdict::Other;
    if (function == FUNC_READ_HOLDING) {
        // Four registers asked for make 8 data bytes, and so a frame of 13.
        const size_t bytes = 2u * (static_cast<size_t>(request[4]) << 8 | request[5]);
        return bytes <= 250 && frame[2] == bytes && length == 5 + bytes ? ReplyVerdict::Answer : ReplyVerdict::Other;
    }
    // A write's echo: same register; whether the value matches is the caller's question.
    return length == 8 && frame[2] == request[2] && frame[3] == request[3] ? ReplyVerdict::Answer
                                                                           : ReplyVerdict::Other;
}

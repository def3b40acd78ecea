#pragma once
// A line's RTU frames as a Modbus TCP gateway carries them, for every master that reaches a line
// through one (the dialog's network device, velmor's link): a request's address becomes the
// unit, its check bytes are dropped, and it goes under a transaction of its own; a reply comes
// back as the RTU frame it stands for, its check bytes computed. Pure code: no sockets.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A gateway queues a request behind the others on its line (its own poll's among them): what
// every answer's wait through one allows for, beside the connection's round trip.
constexpr int kGatewayQueueMs = 100;

// The Modbus TCP request for the RTU frame `rtu` (check bytes last), under `transaction`; false
// when its check bytes do not hold.
bool AduOfRtuRequest(const uint8_t* rtu, size_t length, uint16_t transaction, std::vector<uint8_t>& adu);

// The whole replies at the head of `adus` taken out: those of `transaction` appended to `rtu` as
// RTU frames, those of earlier transactions (come after their time-out) dropped. A stream that
// is not Modbus TCP is dropped whole: nothing after it can be framed.
void TakeRepliesAsRtu(std::vector<uint8_t>& adus, uint16_t transaction, std::vector<uint8_t>& rtu);

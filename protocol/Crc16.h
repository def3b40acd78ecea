#pragma once
// Frame check of the module line: CRC-16/MODBUS (reflected polynomial 0xA001, initial value
// 0xFFFF, no final XOR, bytes taken least significant bit first), in the table-driven form with
// two 256-entry byte tables and two 8-bit working registers.
//
// Contract: a pure function of its arguments; no state, no side effects, never fails.
// The result's high byte is the check byte that goes first on the line, its low byte the one
// that follows (the CRC value with its two bytes exchanged). Only the 8 bits of `length` count;
// length 0 returns 0xFFFF. Run over a whole frame with its own two check bytes, it returns 0.

#include <cstddef>
#include <cstdint>

uint16_t Crc16(const uint8_t* data, uint8_t length);
// The same check over a block of any length (a Modbus RTU frame may hold 256 bytes, one more
// than an 8-bit length counts). Equal to Crc16 for lengths up to 255.
uint16_t Crc16OfBlock(const uint8_t* data, size_t length);

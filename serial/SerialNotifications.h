#pragma once
// Notification numbers that the serial channel sends to its owner, and the comm event bits of
// the event mask given to CSerialPort::OpenPort.

#include <cstdint>

// Windows' own headers define WM_USER and the EV_ bits with these values; where they came
// first, theirs stand.
#ifndef WM_USER
constexpr unsigned WM_USER = 0x0400;
#endif
constexpr unsigned WM_SERIAL_BREAK = WM_USER + 1;
constexpr unsigned WM_SERIAL_CTS = WM_USER + 2;
constexpr unsigned WM_SERIAL_ERROR = WM_USER + 4;
constexpr unsigned WM_SERIAL_RING = WM_USER + 5;
constexpr unsigned WM_SERIAL_RXCHAR = WM_USER + 7;
constexpr unsigned WM_SERIAL_RXFLAG = WM_USER + 8;

#ifndef EV_RXCHAR
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_RXFLAG = 0x0002;
constexpr uint32_t EV_TXEMPTY = 0x0004;
constexpr uint32_t EV_CTS = 0x0008;
constexpr uint32_t EV_DSR = 0x0010;
constexpr uint32_t EV_RLSD = 0x0020;
constexpr uint32_t EV_BREAK = 0x0040;
constexpr uint32_t EV_ERR = 0x0080;
constexpr uint32_t EV_RING = 0x0100;
#endif
// Every bit a comm event mask may carry; a mask with other bits is refused.
constexpr uint32_t EV_ALL_VALID = 0x1FFF;

// The highest port number that OpenPort accepts; port 65 serves only to close.
constexpr unsigned MaxSerialPortNum = 65;

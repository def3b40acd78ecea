#pragma once
// The channel's device for a line behind a serial device server (NetworkEndpoint.h): a TCP
// connection, raw or Telnet with the COM-PORT-OPTION. It keeps the channel's contract: the
// monitor waits on the socket with its events, a reply cut across segments or two replies in
// one are bytes like any other, and a connection that drops is a device that went away.
//
// Contract: Open connects within kConnectMs (the errno of the last address tried on failure:
// ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH; ENOENT for a host that does not resolve). Over raw
// TCP, SetState takes the settings as they are (the server's serial side is set in the
// server); over RFC 2217 it sets baud rate, data size, parity and stop bits and returns true
// only when the server confirmed each as asked within kConfirmMs (EINVAL otherwise), and asks
// for RTS, which a server without modem lines may leave unconfirmed.

#include "SerialDevice.h"

#include <memory>

constexpr int kConnectMs = 3000;
constexpr int kConfirmMs = 2000;

std::unique_ptr<SerialDevice> CreateNetworkDevice();

/*
 * Presents a network connection as a serial device: calls are passed on to m_line, and its errno
 * failures become the codes and results that the device's callers expect. SetTimeouts and SetState
 * leave values behind for later calls: Write computes its time limit from the first, and GetState
 * returns the second.
 */
#include "NetworkDeviceBase.h"

#include "LineSettingsText.h"
#include "PortMap.h"
#include "SerialNotifications.h"

#include <cerrno>

bool NetworkDeviceBase::Open(unsigned portnr)
{
    NetworkEndpoint endpoint;
    std::string why;
    // A port whose path does not parse as an endpoint fails with ENOENT before any connection is
    // tried.
    if (!ParseNetworkEndpoint(PortMap::Process().PathOf(portnr).value_or(std::string()), endpoint, why)) {
        m_openError = ENOENT;
        return false;
    }
    const bool connected = m_line.Connect(endpoint);
    m_openError = connected ? 0 : m_line.Error();
    if (!connected) SetLastError(m_openError);
    return connected;
}

bool NetworkDeviceBase::SetTimeouts(const CommTimeouts& timeouts)
{
    m_timeouts = timeouts;
    return true;
}

bool NetworkDeviceBase::SetEventMask(uint32_t mask)
{
    // One unknown bit refuses the whole mask, and the earlier mask stays in force.
    if (mask & ~EV_ALL_VALID) {
        SetLastError(EINVAL);
        return false;
    }
    m_eventMask = mask;
    return true;
}

bool NetworkDeviceBase::GetState(LineState& state)
{
    state = m_state;
    return true;
}

bool NetworkDeviceBase::BuildState(const std::string& settings, LineState& state)
{
    if (ParseLineSettings(settings, state)) return true;
    SetLastError(EINVAL);
    return false;
}

bool NetworkDeviceBase::SetState(const LineState& state)
{
    // The line goes first: m_state changes only once the setting was accepted, so GetState does
    // not report a refused one.
    if (!m_line.SetLine(state)) {
        SetLastError(m_line.Error());
        return false;
    }
    m_state = state;
    return true;
}

bool NetworkDeviceBase::Purge()
{
    if (!m_line.IsOpen()) return false;
    m_line.Purge();
    return true;
}

int NetworkDeviceBase::QueueCount()
{
    return m_line.IsOpen() ? static_cast<int>(m_line.Queued()) : -1;
}

SerialDevice::ReadResult NetworkDeviceBase::ReadQueued(uint8_t* buffer, size_t capacity, size_t& got,
                                                       const WaitableEvent&, DeviceFailure& failure)
{
    switch (m_line.Read(buffer, capacity, got)) {
    case NetworkLine::ReadResult::Bytes: return ReadResult::Bytes;
    case NetworkLine::ReadResult::Empty: return ReadResult::Empty;
    // Closed and Failed both end here with the flag set, unlike in Write, where the error value
    // decides it.
    default: failure = {"ReadFile()", SystemCode(m_line.Error()), true}; return ReadResult::Failed;
    }
}

SerialDevice::WriteResult NetworkDeviceBase::Write(const uint8_t* data, size_t length, const WaitableEvent& stop,
                                                   size_t& sent, DeviceFailure& failure)
{
    // Milliseconds for the whole write, not for each byte: 8 bytes at a multiplier of 2 and a
    // constant of 100 give 116.
    const int timeout = static_cast<int>(m_timeouts.WriteTotalTimeoutMultiplier * static_cast<uint32_t>(length) +
                                         m_timeouts.WriteTotalTimeoutConstant);
    if (m_line.Send(data, length, timeout, &stop, sent)) return WriteResult::Written;
    const int error = m_line.Error();
    // A stop is asked for by the caller and is no failure, so `failure` stays untouched.
    if (error == ECANCELED) return WriteResult::Stopped;
    // A connection that dropped is a device that went away.
    failure = {"WriteFile()", SystemCode(error), error == EPIPE || error == ECONNRESET || error == ENOTCONN};
    return WriteResult::Failed;
}

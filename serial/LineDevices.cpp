// The device under the channel that each open picks by what the port map names: a serial
// device server's port for a network endpoint, else the system's own.
#include "LineDevices.h"

#include "NetworkEndpoint.h"
#include "PortMap.h"

namespace {

// Owns both devices for its whole life and passes each call to the one m_active points at. Only
// Open moves that pointer, so between two opens every call reaches the same device.
class PortDevice final : public SerialDevice {
public:
    // Both devices are prepared, as the choice between them is not made until Open. If the local
    // one fails, the network one is not tried and the result is false.
    bool CreateWaitObjects() override { return m_local->CreateWaitObjects() && m_network->CreateWaitObjects(); }
    bool Open(unsigned portnr) override
    {
        // Closed before the pointer moves: Close reaches the active device only, so a port left
        // open on the other one could no longer be closed from here. Before the first open this
        // call goes to the local device.
        m_active->Close();
        // The map is asked again at each open, so a changed entry takes effect at the next one.
        const bool network = LooksLikeNetworkEndpoint(PortMap::Process().PathOf(portnr).value_or(std::string()));
        m_active = network ? m_network.get() : m_local.get();
        return m_active->Open(portnr);
    }
    // The pointer has moved before the device's Open runs, so after a failed open this is the
    // error of the device that was tried.
    int OpenError() const override { return m_active->OpenError(); }
    void Close() override { m_active->Close(); }
    bool IsOpen() const override { return m_active->IsOpen(); }
    bool SetTimeouts(const CommTimeouts& timeouts) override { return m_active->SetTimeouts(timeouts); }
    bool SetEventMask(uint32_t mask) override { return m_active->SetEventMask(mask); }
    uint32_t EventMask() const override { return m_active->EventMask(); }
    bool GetState(LineState& state) override { return m_active->GetState(state); }
    bool BuildState(const std::string& settings, LineState& state) override
    {
        return m_active->BuildState(settings, state);
    }
    bool SetState(const LineState& state) override { return m_active->SetState(state); }
    bool Purge() override { return m_active->Purge(); }
    int QueueCount() override { return m_active->QueueCount(); }
    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        return m_active->Wait(stop, send, watchDevice, failure);
    }
    Wake TakeLine(DeviceFailure& failure) override { return m_active->TakeLine(failure); }
    void EndWait() override { m_active->EndWait(); }
    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent& stop,
                          DeviceFailure& failure) override
    {
        return m_active->ReadQueued(buffer, capacity, got, stop, failure);
    }
    int64_t LastArrivalNs() const override { return m_active->LastArrivalNs(); }
    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override
    {
        return m_active->Write(data, length, stop, sent, failure);
    }

private:
    std::unique_ptr<SerialDevice> m_local = CreateLocalDevice();
    std::unique_ptr<SerialDevice> m_network = CreateNetworkDevice();
    // Not an owner. It must stay declared after m_local, since members are initialised in order of
    // declaration; it is then set before any open.
    SerialDevice* m_active = m_local.get();
};

} // namespace

std::unique_ptr<SerialDevice> SerialDevice::Create()
{
    return std::make_unique<PortDevice>();
}

#pragma once
// A serial device of the tests' own: the platform's real one, on a real line, whose wait, read
// or write fails on demand, as a device does that is pulled out or a driver that refuses. So
// the channel's failure paths run on every platform, also where a line cannot be pulled out
// (a Wine prefix's COM port).

#include "SerialDevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class FailingDevice : public SerialDevice {
public:
    enum class Op { None, Wait, Read, Write };

    // What the test arms: the next operation `op` fails as step `step` with system error
    // `error`; `gone` says the device went away.
    struct Switch {
        void Arm(Op op, const char* step, int error, bool gone)
        {
            std::lock_guard<std::mutex> lock(mutex);
            armed = op;
            failure = DeviceFailure{step, error, gone};
        }
        // Whether `op` fails now (once per arming), with what.
        bool Fires(Op op, DeviceFailure& out)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (armed != op) return false;
            armed = Op::None;
            out = failure;
            ++fired;
            return true;
        }
        std::atomic<int> fired{0};

    private:
        std::mutex mutex;
        Op armed = Op::None;
        DeviceFailure failure;
    };

    explicit FailingDevice(std::shared_ptr<Switch> failures)
        : m_real(SerialDevice::Create()), m_failures(std::move(failures))
    {
    }

    bool CreateWaitObjects() override { return m_real->CreateWaitObjects(); }
    bool Open(unsigned portnr) override { return m_real->Open(portnr); }
    int OpenError() const override { return m_real->OpenError(); }
    void Close() override { m_real->Close(); }
    bool IsOpen() const override { return m_real->IsOpen(); }
    bool SetTimeouts(const CommTimeouts& timeouts) override { return m_real->SetTimeouts(timeouts); }
    bool SetEventMask(uint32_t mask) override { return m_real->SetEventMask(mask); }
    uint32_t EventMask() const override { return m_real->EventMask(); }
    bool GetState(LineState& state) override { return m_real->GetState(state); }
    bool BuildState(const std::string& settings, LineState& state) override { return m_real->BuildState(settings, state); }
    bool SetState(const LineState& state) override { return m_real->SetState(state); }
    bool Purge() override { return m_real->Purge(); }
    int QueueCount() override { return m_real->QueueCount(); }

    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        const Wake wake = m_real->Wait(stop, send, watchDevice, failure);
        // A wait that ends for the device or a send fails instead, when armed.
        if (wake != Wake::Stop && m_failures->Fires(Op::Wait, failure)) return Wake::Failed;
        return wake;
    }
    Wake TakeLine(DeviceFailure& failure) override { return m_real->TakeLine(failure); }
    void EndWait() override { m_real->EndWait(); }
    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent& stop,
                          DeviceFailure& failure) override
    {
        if (m_failures->Fires(Op::Read, failure)) {
            got = 0;
            return ReadResult::Failed;
        }
        return m_real->ReadQueued(buffer, capacity, got, stop, failure);
    }
    int64_t LastArrivalNs() const override { return m_real->LastArrivalNs(); }
    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override
    {
        if (m_failures->Fires(Op::Write, failure)) {
            sent = 0;
            return WriteResult::Failed;
        }
        return m_real->Write(data, length, stop, sent, failure);
    }

private:
    std::unique_ptr<SerialDevice> m_real;
    std::shared_ptr<Switch> m_failures;
};

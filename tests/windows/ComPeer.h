#pragma once
// The line's other end in the Windows tests: a COM port of the Wine prefix opened with plain
// synchronous I/O and short timeouts (the other end of a null-modem pair, see tests/wine).

#include "Win32Api.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline unsigned ComFromEnvironment(const char* name, unsigned fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::atoi(value)) : fallback;
}

inline bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The line's other end: plain synchronous I/O with short timeouts.
class ComPeer {
public:
    explicit ComPeer(unsigned com)
    {
        const std::string name = "\\\\.\\COM" + std::to_string(com);
        m_handle = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) return;
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = 50;
        t.ReadTotalTimeoutConstant = 300;
        t.WriteTotalTimeoutConstant = 1000;
        ::SetCommTimeouts(m_handle, &t);
        Drain();
    }
    ~ComPeer()
    {
        if (Valid()) ::CloseHandle(m_handle);
    }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }

    // Returns the count written: a line that takes nothing for a second ends the write.
    size_t Write(const std::vector<uint8_t>& bytes)
    {
        DWORD written = 0;
        ::WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        return written;
    }
    // Reads until `count` bytes came or a read timed out with nothing.
    std::vector<uint8_t> Read(size_t count)
    {
        std::vector<uint8_t> out;
        while (out.size() < count) {
            uint8_t buffer[512];
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, count - out.size()));
            if (!::ReadFile(m_handle, buffer, want, &got, nullptr) || got == 0) break;
            out.insert(out.end(), buffer, buffer + got);
        }
        return out;
    }
    // The line speed of this end (COM65 in the test prefix leads to it as well).
    void SetBaud(DWORD baud)
    {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(m_handle, &dcb)) return;
        dcb.BaudRate = baud;
        ::SetCommState(m_handle, &dcb);
    }
    DWORD Baud()
    {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        return ::GetCommState(m_handle, &dcb) ? dcb.BaudRate : 0;
    }
    // Forgets what the line holds now, without waiting for more.
    void Drain()
    {
        COMMTIMEOUTS waiting{};
        ::GetCommTimeouts(m_handle, &waiting);
        COMMTIMEOUTS now{};
        now.ReadIntervalTimeout = MAXDWORD; // a read returns at once with what is there
        ::SetCommTimeouts(m_handle, &now);
        while (!Read(4096).empty()) {
        }
        ::SetCommTimeouts(m_handle, &waiting);
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};


#pragma once
// The session log: one CSV row (RFC 4180) per sample as it arrives, written through to the disk
// before the next sample, so that a crash or a power loss keeps every row written. A write that
// fails (a full disk, a folder that went away) closes the log and says why once, leaving the
// rows written before it whole; the caller goes on without it. Plain C++, shared by both backends.
//
// Columns: time (ISO 8601 UTC, milliseconds), port, id, model, mode, AI0_raw..AI3_raw,
// AI0..AI3 (engineering units), unit, marks (the range marks of the 4~20mA mode, e.g.
// "AI2 wire break"), status ("ok", "no response", "check failure", "exception NN").

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

struct SessionRow {
    int64_t timeMs = 0; // since 1970-01-01 UTC
    std::string port;   // "COM3"
    int id = 1;
    std::string model;  // "KVT-6150-I20"
    std::string mode;   // "4~20mA"
    std::string status; // "ok", "no response", ...
    bool hasValues = false; // only "ok" rows carry the inputs
    std::array<uint16_t, 4> raw{};
    std::array<double, 4> value{};
    std::string unit;  // "mA" or "V"
    std::string marks; // "" or "AI0 wire break; AI3 over-range"
};

class SessionLog {
public:
    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Creates (or empties) the file and writes the header row. False with `error` set ("path:
    // reason") when the file cannot be made.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }
    // Writes one row and takes it to the disk. False with `error` set when that failed; the log
    // is closed then.
    bool Write(const SessionRow& row, std::string& error);
    void Close();

    // One field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or LF, with
    // its quotes doubled.
    static std::string Field(const std::string& text);
    static std::string Row(const SessionRow& row);
    static std::string IsoUtc(int64_t timeMs); // "2026-12-17T12:04:43.123Z"
    static const char* Header();

private:
    bool Put(const std::string& text, std::string& error);

    std::FILE* m_file = nullptr;
    std::string m_path;
    uint64_t m_written = 0; // bytes of whole rows in the file
};

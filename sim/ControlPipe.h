#pragma once
// The named pipe that --control reads: lines written to it by anyone who may (echo "AI1 12 mA"
// > FIFO), taken as they come without ever blocking the simulator.

#include <string>
#include <vector>

class ControlPipe {
public:
    ControlPipe() = default;
    ~ControlPipe();
    ControlPipe(const ControlPipe&) = delete;
    ControlPipe& operator=(const ControlPipe&) = delete;

    // Makes the pipe (owner only) where nothing is, or takes the named pipe that is there;
    // false with `error` for anything else at that path.
    bool Open(const std::string& path, std::string& error);
    // Readable when lines came; -1 while not open.
    int Fd() const { return m_read; }
    // The whole lines read so far (a line's tail waits for its end).
    std::vector<std::string> TakeLines();

private:
    int m_read = -1;
    int m_write = -1; // held so that the pipe never reads as ended between two writers
    bool m_made = false;
    std::string m_path;
    std::string m_pending;
};

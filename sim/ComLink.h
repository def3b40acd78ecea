#pragma once
// The simulator's COM link: "com<N>" in a links folder pointing at its pseudo-terminal, with a
// lock file beside it (".com<N>.velmor-sim.lock") that the simulator holds while it serves.
//
// Contract: Create refuses a number that is linked already (a user's adapter link, another
// simulator's) and leaves that link alone. A link whose lock file nobody holds is a leftover of
// a simulator that was killed: ReclaimStale removes such links, never a link without our lock
// file. The destructor removes the link and the lock file it made.

#include <string>

class ComLink {
public:
    ComLink() = default;
    ~ComLink();
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    // Removes the links of simulators that no longer run; returns how many.
    static int ReclaimStale(const std::string& linksDir);
    // Links `target` as com<number>; false with a message in `error`.
    bool Create(const std::string& linksDir, unsigned number, const std::string& target, std::string& error);
    const std::string& Path() const { return m_link; }

private:
    std::string m_link;
    std::string m_lockPath;
    int m_lockFd = -1;
};

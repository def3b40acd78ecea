/*
 * Hands trace texts to one process-wide sink, serialised by a mutex.
 */
#include "Trace.h"

#include <mutex>

namespace {
std::mutex g_traceLock;
TraceSink g_traceSink;
} // namespace

void SetTraceSink(TraceSink sink)
{
    std::lock_guard<std::mutex> lock(g_traceLock);
    g_traceSink = std::move(sink);
}

void Trace(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_traceLock);
    // Runs under the lock, so a sink must not call Trace itself.
    if (g_traceSink) g_traceSink(text);
}

#pragma once
// Diagnostic traces of the channel. They go to a sink that is silent by default (a debugger
// or a test may install one); nothing depends on them.

#include <functional>
#include <string>

using TraceSink = std::function<void(const std::string&)>;

// Installs `sink` (an empty function silences traces). Not meant to be changed while ports run.
void SetTraceSink(TraceSink sink);
void Trace(const std::string& text);

// Extra receivers of every log line (verbose ones included), for the engine and the tests' captures.
#pragma once

#include <functional>
#include <string_view>

#include "platform/log.hpp"

namespace fw::Log {

using Sink = std::function<void(LogLevel, std::string_view)>;

// The sink hears every line from any thread, under the log's lock, until removed; it must not log.
// Returns the id RemoveSink takes.
int AddSink(Sink sink);
void RemoveSink(int id);

}  // namespace fw::Log

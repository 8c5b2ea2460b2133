// The one place where failures that the server deliberately swallows are
// recorded.
//
// Some failures must not reach the caller: a host notice that fails, a thread
// body that throws, a handler of a window message that fails. They are still
// never silent: the `catch` that swallows one calls RecordSwallowedFailure
// with the place, and the hook writes a debug line with the place and the
// failure's message ("why did this notice never arrive?" has an answer).
//
// The default sink writes the line to standard error. The program or a test
// may install its own sink; the sink is called on the thread that swallowed
// the failure, so it must be thread-safe. Any thread may record.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace base {

using FailureSink = std::function<void(std::string_view place, std::string_view message)>;

// Installs `sink` (an empty function restores the default) and returns the
// previous one.
FailureSink SetFailureSink(FailureSink sink);

// Records the failure being handled. REQUIRES: called inside a catch block
// (outside one it records "no failure in flight"). Never throws.
void RecordSwallowedFailure(std::string_view place) noexcept;

// Records a failure whose message is already known. Never throws.
void RecordFailure(std::string_view place, std::string_view message) noexcept;

// The message of the failure being handled: what() of a std::exception,
// "unknown failure" for anything else. REQUIRES: inside a catch block.
std::string CurrentFailureMessage();

}  // namespace base

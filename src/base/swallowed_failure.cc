/*
 * Keeps one process-wide failure sink behind a mutex. Every recorded failure goes to that sink, or
 * to a debug line on standard error when none is set. RecordSwallowedFailure turns the exception
 * in flight into a message for RecordFailure.
 */
#include "base/swallowed_failure.h"

#include <cstdio>
#include <exception>

#include "base/thread_annotations.h"

namespace base {
namespace {

// Function statics, so a failure recorded before main() finds them made.
// The sink runs with SinkLock() held.
Mutex& SinkLock() {
  static Mutex lock;
  return lock;
}

FailureSink& Sink() REQUIRES(SinkLock()) {
  static FailureSink sink;
  return sink;
}

void WriteToStandardError(std::string_view place, std::string_view message) {
  std::fprintf(stderr, "orderserver: debug: failure swallowed in %.*s: %.*s\n",
               static_cast<int>(place.size()), place.data(), static_cast<int>(message.size()),
               message.data());
}

}  // namespace

FailureSink SetFailureSink(FailureSink sink) {
  MutexLock hold(SinkLock());
  // The old sink is moved out before the new one goes in, so the caller gets the previous sink
  // back intact.
  FailureSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

std::string CurrentFailureMessage() {
  const std::exception_ptr failure = std::current_exception();
  if (!failure) return "no failure in flight";
  try {
    // Rethrowing is the only way to learn the exception's type; anything not derived from
    // std::exception gives "unknown failure".
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

void RecordFailure(std::string_view place, std::string_view message) noexcept {
  try {
    MutexLock hold(SinkLock());
    if (Sink()) {
      // SinkLock is still held here, so a sink that records a failure or sets a sink would lock it
      // again.
      Sink()(place, message);
    } else {
      WriteToStandardError(place, message);
    }
  } catch (...) {
    // A failing sink has nowhere left to report to.
  }
}

void RecordSwallowedFailure(std::string_view place) noexcept {
  std::string message;
  // Building the message can allocate and throw; the fallback keeps the function noexcept.
  try {
    message = CurrentFailureMessage();
  } catch (...) {
    message = "unknown failure";
  }
  RecordFailure(place, message);
}

}  // namespace base

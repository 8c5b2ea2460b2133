// TaskPoster: hands a closure to the main thread's loop.
//
// Broker and host events must run on the main thread; whoever raises them
// from another thread posts them through this interface. The plain
// MessageLoop implements it for tests and tools, the Qt loop for the program.
// PostTask may be called from any thread; closures run one at a time, in
// posting order, interleaved with posted window messages.
#pragma once

#include <functional>

namespace runtime {

class TaskPoster {
 public:
  virtual ~TaskPoster() = default;
  virtual void PostTask(std::function<void()> task) = 0;
};

}  // namespace runtime

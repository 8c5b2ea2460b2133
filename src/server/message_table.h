// MessageTable: the handlers of the controller window's private messages.
//
// The controller owns the one table; every module registers the handlers of
// the messages it owns (through its ModuleContext) while the server is built.
// A message without a handler is ignored. A handler that fails is caught here:
// the loop goes on and the failure is recorded through the swallowed-failure
// hook with the message number.
//
// Main thread only: handlers are registered and run on the thread of the
// controller's window.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace server {

class MessageTable {
 public:
  using Handler = std::function<void(std::int32_t wparam, std::int32_t lparam)>;

  MessageTable() = default;
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;

  // Sets the handler of `msg`, replacing any earlier one; an empty handler
  // removes it.
  void SetHandler(std::uint32_t msg, Handler handler);
  bool HasHandler(std::uint32_t msg) const { return handlers_.count(msg) != 0; }

  // Runs the handler of `msg`, if any. Never throws.
  void Dispatch(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam);

 private:
  std::unordered_map<std::uint32_t, Handler> handlers_;
};

}  // namespace server

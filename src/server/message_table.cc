#include "server/message_table.h"

#include <string>

#include "base/swallowed_failure.h"

namespace server {

void MessageTable::SetHandler(std::uint32_t msg, Handler handler) {
  if (handler) {
    handlers_[msg] = std::move(handler);
  } else {
    handlers_.erase(msg);
  }
}

void MessageTable::Dispatch(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  auto it = handlers_.find(msg);
  if (it == handlers_.end()) return;
  try {
    it->second(wparam, lparam);
  } catch (...) {
    // A failing handler shows nothing to the user; the loop goes on.
    base::RecordSwallowedFailure("handler of message " + std::to_string(msg));
  }
}

}  // namespace server

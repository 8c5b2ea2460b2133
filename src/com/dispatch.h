// Dispatch: a call by member name with positional arguments, the late-bound
// half of an automation object.
//
// Invoke() looks the member up without regard to letter case and calls it with
// `args` in their order; the callee may write back into `args` (arguments
// passed by reference). An unknown name throws ComError(DISP_E_UNKNOWNNAME);
// a member's own failure throws ComError with its code. Whether an object may
// be used from more than one thread is the object's own rule; DispatchTable
// itself is built once and then only read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "com/variant.h"

namespace com {

class Dispatch {
 public:
  virtual ~Dispatch() = default;
  virtual Variant Invoke(std::string_view name, std::vector<Variant>& args) = 0;

  // Convenience for callers that pass arguments by value only.
  Variant Call(std::string_view name, std::vector<Variant> args) { return Invoke(name, args); }
};

// A Dispatch made of named members, for objects that answer a few names.
class DispatchTable : public Dispatch {
 public:
  using Member = std::function<Variant(std::vector<Variant>& args)>;

  // Adds or replaces a member. Names compare without case.
  void Add(std::string name, Member member);

  Variant Invoke(std::string_view name, std::vector<Variant>& args) override;

 private:
  struct Entry {
    std::string name;
    Member member;
  };
  std::vector<Entry> members_;
};

// Throws ComError(DISP_E_BADPARAMCOUNT) unless `args` holds between `min` and
// `max` values; `member` names the call in the message.
void RequireArgCount(std::string_view member, const std::vector<Variant>& args, std::size_t min,
                     std::size_t max);

}  // namespace com

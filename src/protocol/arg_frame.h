// ArgFrame: the arguments of one call of an IOrderServer member, without any
// bus types: one value per declared argument, in and out alike, in the
// member's order (protocol/order_server_members.h). The bus side fills the in
// values from a call and reads the out values into the reply; the automation
// object's bindings run the operation on the frame in between.
//
// Each slot holds the C++ value of its argument's type: 'i' std::int32_t,
// 'd' double, 'b' bool, 'v' com::Variant. A new frame holds the zero value of
// each type (0, 0.0, false, the empty variant), so an out value the operation
// leaves unset reaches the host as that.
//
// A value type; one call's frame is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "com/variant.h"
#include "protocol/order_server_members.h"

namespace protocol {

using ArgValue = std::variant<std::int32_t, double, bool, com::Variant>;

// The zero value of an argument type. REQUIRES: `type` is one of v, i, d, b.
ArgValue ZeroValue(std::string_view type);

class ArgFrame {
 public:
  explicit ArgFrame(const MemberSpec& member);

  const MemberSpec& member() const { return *member_; }
  std::size_t size() const { return values_.size(); }

  // REQUIRES: i < size(). A value stored in a slot keeps its argument's type.
  ArgValue& operator[](std::size_t i) { return values_.at(i); }
  const ArgValue& operator[](std::size_t i) const { return values_.at(i); }

  // The slot's value as T. REQUIRES: slot `i` holds a T (the C++ type of
  // the argument's declared type); else throws std::bad_variant_access.
  template <class T>
  T& Get(std::size_t i) {
    return std::get<T>(values_.at(i));
  }
  template <class T>
  const T& Get(std::size_t i) const {
    return std::get<T>(values_.at(i));
  }

 private:
  const MemberSpec* member_;
  std::vector<ArgValue> values_;
};

}  // namespace protocol

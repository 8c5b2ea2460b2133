// The automation object's side of the member table: every IOrderServer member
// (protocol/order_server_members.h) bound to the TOrderServer operation it
// runs, so that a call by name needs no code of its own.
//
// A binding is written as Bind<"NewOrder", &TOrderServer::NewOrder>(). The
// operation's C++ signature says what each argument is:
//
//   const com::Variant&   in  'v'        std::int32_t&   out 'i'
//   std::int32_t          in  'i'        double&         out 'd'
//   double                in  'd'        com::Variant&   out 'v'
//   result com::VariantBool  out 'b', last    result com::Variant  out 'v', last
//
// and Bind refuses to compile unless that is exactly what the table declares
// for the member (same count, types and directions, in order). The binding
// table also fails to compile unless it binds each member once.
//
// InvokeMember runs on the caller's thread; TOrderServer's own rule (main
// thread only) applies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "automation/order_server.h"
#include "com/variant.h"
#include "protocol/arg_frame.h"
#include "protocol/order_server_members.h"

namespace automation {

// Runs the member of `frame` on `server`: the operation gets the frame's in
// values and its out arguments and result are stored back in the frame's
// out slots. The operation's failures propagate. Throws
// com::ComError(DISP_E_UNKNOWNNAME) for a frame whose member is not one of
// the table's.
void InvokeMember(TOrderServer& server, protocol::ArgFrame& frame);

namespace binding {

// The argument a C++ parameter type stands for; no definition for a type
// the interface cannot carry.
template <class T>
struct Param;
template <>
struct Param<const com::Variant&> {
  static constexpr protocol::ArgSpec kArg = protocol::In("", 'v');
};
template <>
struct Param<std::int32_t> {
  static constexpr protocol::ArgSpec kArg = protocol::In("", 'i');
};
template <>
struct Param<double> {
  static constexpr protocol::ArgSpec kArg = protocol::In("", 'd');
};
template <>
struct Param<com::Variant&> {
  static constexpr protocol::ArgSpec kArg = protocol::Out("", 'v');
};
template <>
struct Param<std::int32_t&> {
  static constexpr protocol::ArgSpec kArg = protocol::Out("", 'i');
};
template <>
struct Param<double&> {
  static constexpr protocol::ArgSpec kArg = protocol::Out("", 'd');
};

// The out argument a result type stands for (void: none).
template <class R>
struct Result;
template <>
struct Result<void> {
  static constexpr std::array<protocol::ArgSpec, 0> kOut{};
};
template <>
struct Result<com::VariantBool> {
  static constexpr std::array<protocol::ArgSpec, 1> kOut{protocol::Out("", 'b')};
  static protocol::ArgValue Store(com::VariantBool value) { return com::FromVariantBool(value); }
};
template <>
struct Result<com::Variant> {
  static constexpr std::array<protocol::ArgSpec, 1> kOut{protocol::Out("", 'v')};
  static protocol::ArgValue Store(com::Variant value) { return value; }
};

template <auto Op>
struct Operation;
template <class R, class... A, R (TOrderServer::*Op)(A...)>
struct Operation<Op> {
  using ResultType = R;
  using Params = std::tuple<A...>;

  // True when the parameters and the result are the declared arguments.
  static constexpr bool Matches(std::span<const protocol::ArgSpec> declared) {
    constexpr std::array<protocol::ArgSpec, sizeof...(A)> params{Param<A>::kArg...};
    return protocol::SameArguments(declared, params, Result<R>::kOut);
  }

  static void Invoke(TOrderServer& server, protocol::ArgFrame& frame) {
    Call(server, frame, std::index_sequence_for<A...>());
  }

 private:
  template <std::size_t... I>
  static void Call(TOrderServer& server, protocol::ArgFrame& frame, std::index_sequence<I...>) {
    // Each parameter refers to its slot: in values are read from it, out
    // arguments write to it.
    if constexpr (std::is_void_v<R>) {
      (server.*Op)(frame.Get<std::remove_cvref_t<A>>(I)...);
    } else {
      R result = (server.*Op)(frame.Get<std::remove_cvref_t<A>>(I)...);
      frame[sizeof...(A)] = Result<R>::Store(std::move(result));
    }
  }
};

// True when `Op`'s C++ signature is the argument list `member` declares.
template <auto Op>
constexpr bool Matches(const protocol::MemberSpec& member) {
  return Operation<Op>::Matches(member.args());
}

}  // namespace binding

struct MemberBinding {
  std::size_t index;  // of the member in protocol::kOrderServerMembers
  void (*invoke)(TOrderServer& server, protocol::ArgFrame& frame);
};

template <protocol::MemberName Name, auto Op>
constexpr MemberBinding Bind() {
  using Operation = binding::Operation<Op>;
  return {protocol::BoundIndex<protocol::kOrderServerMembers, Name, Operation>(),
          &Operation::Invoke};
}

}  // namespace automation

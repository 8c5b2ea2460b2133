// The simulated brokerage's side of its control interface: every member of
// VXOrderServerMB.Simulator (protocol/simulator_members.h) bound to the
// control operation (brokersim/control.h) it runs, so that a call by name
// needs no code of its own.
//
// A binding is written as simulator::Bind<"SetPrices", &Control::SetPrices>().
// The operation's C++ signature says what each argument is:
//
//   const std::string&  in 's'        std::int32_t  in 'i'
//   double              in 'd'        bool          in 'b'
//   result void or base::Status                    no out argument
//   result bool                                    out 'b'
//   result std::string                             out 's'
//   result std::vector<brokersim::WorkingOrderInfo> out 'a(sssiid)' (rows of
//   result std::vector<brokersim::PositionInfo>     out 'a(ssid)'    simulator_rows.h)
//   result base::Result<T>                         as T
//
// and Bind refuses to compile unless that is exactly what the table declares
// for the member (same count, types and directions, in order). The binding
// table also fails to compile unless it binds each member once. An
// operation is a member function of brokersim::Control or a function whose
// first parameter is a brokersim::Control&; TrueOnceDone<Op> is `Op`, which
// reports only success or a refusal, answering true once done (the members
// that answer 'b').
//
// A refusal of the simulator (a base::Status or base::Result that is not ok)
// fails the call with com::ComError(E_INVALIDARG) and the refusal's text.
//
// InvokeSimulatorMember runs on the caller's thread; the simulator's own rule
// (main thread only) applies.
#pragma once

#include <QList>
#include <QVariant>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "brokersim/control.h"
#include "protocol/dbus/simulator_rows.h"
#include "protocol/member_table.h"
#include "protocol/simulator_members.h"

namespace automation {

// Runs the Simulator member `member` on `control` with a call's `arguments`
// and returns the reply's arguments. REQUIRES: the arguments have the
// member's in signature (the adaptor checked it). Throws
// com::ComError(E_INVALIDARG) with the simulator's refusal, and
// com::ComError(DISP_E_UNKNOWNNAME) for a member that is not the table's.
QList<QVariant> InvokeSimulatorMember(brokersim::Control& control,
                                      const protocol::MemberSpec& member,
                                      const QList<QVariant>& arguments);

namespace simulator {
namespace binding {

// The argument a C++ parameter type stands for, and its value from the
// call; no definition for a type the interface cannot carry.
template <class T>
struct Param;
template <>
struct Param<const std::string&> {
  static constexpr protocol::ArgSpec kArg = protocol::In("", 's');
  static std::string From(const QVariant& value) { return value.toString().toStdString(); }
};
template <>
struct Param<std::int32_t> {
  static constexpr protocol::ArgSpec kArg = protocol::In("", 'i');
  static std::int32_t From(const QVariant& value) { return value.toInt(); }
};
template <>
struct Param<double> {
  static constexpr protocol::ArgSpec kArg = protocol::In("", 'd');
  static double From(const QVariant& value) { return value.toDouble(); }
};
template <>
struct Param<bool> {
  static constexpr protocol::ArgSpec kArg = protocol::In("", 'b');
  static bool From(const QVariant& value) { return value.toBool(); }
};

// Fails the call with the simulator's refusal `why`.
[[noreturn]] void Refuse(const std::string& why);

// The out argument a result type stands for (none: kOut is empty), and the
// reply's arguments.
template <class R>
struct Answer;
template <>
struct Answer<void> {
  static constexpr std::array<protocol::ArgSpec, 0> kOut{};
};
template <>
struct Answer<base::Status> {
  static constexpr std::array<protocol::ArgSpec, 0> kOut{};
  static QList<QVariant> Reply(const base::Status& status) {
    if (!status.ok()) Refuse(status.error());
    return {};
  }
};
template <>
struct Answer<bool> {
  static constexpr std::array<protocol::ArgSpec, 1> kOut{protocol::Out("", 'b')};
  static QList<QVariant> Reply(bool value) { return {QVariant(value)}; }
};
template <>
struct Answer<std::string> {
  static constexpr std::array<protocol::ArgSpec, 1> kOut{protocol::Out("", 's')};
  static QList<QVariant> Reply(const std::string& value) { return {QString::fromStdString(value)}; }
};
template <>
struct Answer<std::vector<brokersim::WorkingOrderInfo>> {
  static constexpr std::array<protocol::ArgSpec, 1> kOut{
      protocol::Out("", protocol::WorkingOrderRow::kListType)};
  static QList<QVariant> Reply(const std::vector<brokersim::WorkingOrderInfo>& orders);
};
template <>
struct Answer<std::vector<brokersim::PositionInfo>> {
  static constexpr std::array<protocol::ArgSpec, 1> kOut{
      protocol::Out("", protocol::PositionRow::kListType)};
  static QList<QVariant> Reply(const std::vector<brokersim::PositionInfo>& positions);
};
template <class T>
struct Answer<base::Result<T>> {
  static constexpr auto kOut = Answer<T>::kOut;
  static QList<QVariant> Reply(base::Result<T> result) {
    if (!result.ok()) Refuse(result.error());
    return Answer<T>::Reply(std::move(*result));
  }
};

// An operation `Op` that returns R and takes A... after the control object.
template <auto Op, class R, class... A>
struct Call {
  // True when the parameters and the result are the declared arguments.
  static constexpr bool Matches(std::span<const protocol::ArgSpec> declared) {
    constexpr std::array<protocol::ArgSpec, sizeof...(A)> params{Param<A>::kArg...};
    return protocol::SameArguments(declared, params, Answer<R>::kOut);
  }

  static QList<QVariant> Invoke(brokersim::Control& control, const QList<QVariant>& arguments) {
    return Run(control, arguments, std::index_sequence_for<A...>());
  }

 private:
  template <std::size_t... I>
  static QList<QVariant> Run(brokersim::Control& control, const QList<QVariant>& arguments,
                             std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      std::invoke(Op, control, Param<A>::From(arguments[I])...);
      return {};
    } else {
      return Answer<R>::Reply(std::invoke(Op, control, Param<A>::From(arguments[I])...));
    }
  }
};

template <auto Op>
struct Operation;
template <class R, class... A, R (brokersim::Control::*Op)(A...)>
struct Operation<Op> : Call<Op, R, A...> {};
template <class R, class... A, R (brokersim::Control::*Op)(A...) const>
struct Operation<Op> : Call<Op, R, A...> {};
template <class R, class... A, R (*Op)(brokersim::Control&, A...)>
struct Operation<Op> : Call<Op, R, A...> {};

// True when `Op`'s C++ signature is the argument list `member` declares.
template <auto Op>
constexpr bool Matches(const protocol::MemberSpec& member) {
  return Operation<Op>::Matches(member.args());
}

template <auto Op>
struct AnswerTrue;
template <class... A, base::Status (brokersim::Control::*Op)(A...)>
struct AnswerTrue<Op> {
  static base::Result<bool> Run(brokersim::Control& control, A... args) {
    const base::Status done = (control.*Op)(args...);
    if (!done.ok()) return base::Error(done.error());
    return true;
  }
};

}  // namespace binding

// `Op` answering true once done (see above).
template <auto Op>
inline constexpr auto TrueOnceDone = &binding::AnswerTrue<Op>::Run;

struct Binding {
  std::size_t index;  // of the member in protocol::kSimulatorMembers
  QList<QVariant> (*invoke)(brokersim::Control& control, const QList<QVariant>& arguments);
};

template <protocol::MemberName Name, auto Op>
constexpr Binding Bind() {
  using Operation = binding::Operation<Op>;
  return {protocol::BoundIndex<protocol::kSimulatorMembers, Name, Operation>(), &Operation::Invoke};
}

}  // namespace simulator
}  // namespace automation

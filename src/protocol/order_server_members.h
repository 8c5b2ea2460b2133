// IOrderServer, the automation interface hosts call, as one table: each
// member's name, dispatch id, whether it is a property or a method, and its
// arguments with their bus types and directions. Everything that needs the
// shape of the interface reads it from here: the bus dispatch, the
// introspection XML and the registered interface description, the sample
// host, and the automation object's bindings (automation/member_bindings.h),
// which check at compile time that each operation has the declared arguments.
//
// Argument types: 'v' variant, 'i' 32-bit integer, 'd' double, 'b' boolean.
// In arguments come in the order of the call; out arguments follow in their
// order, the result last. A property is read-only and has exactly one out
// argument, its value.
//
// Constant data, usable in constant expressions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace protocol {

enum class Direction { kIn, kOut };
enum class MemberKind { kMethod, kProperty };

struct ArgSpec {
  std::string_view name;
  char type;
  Direction direction;

  constexpr bool out() const { return direction == Direction::kOut; }
};

constexpr ArgSpec In(std::string_view name, char type) { return {name, type, Direction::kIn}; }
constexpr ArgSpec Out(std::string_view name, char type) { return {name, type, Direction::kOut}; }

class MemberSpec {
 public:
  // Room for the longest member's arguments (GetOrderDetails has 16).
  static constexpr std::size_t kMaxArgs = 16;

  constexpr MemberSpec(std::string_view name, int dispid, MemberKind kind,
                       std::initializer_list<ArgSpec> args)
      : name_(name), dispid_(dispid), kind_(kind), arg_count_(args.size()) {
    // In a constant expression these throws are compile errors.
    if (args.size() > kMaxArgs) throw std::length_error("more arguments than kMaxArgs");
    if (kind == MemberKind::kProperty && (args.size() != 1 || !args.begin()->out())) {
      throw std::invalid_argument("a property has exactly one out argument");
    }
    std::size_t i = 0;
    for (const ArgSpec& arg : args) {
      if (std::string_view("vidb").find(arg.type) == std::string_view::npos) {
        throw std::invalid_argument("an argument type is one of v, i, d, b");
      }
      args_[i++] = arg;
    }
  }

  constexpr std::string_view name() const { return name_; }
  constexpr int dispid() const { return dispid_; }
  constexpr MemberKind kind() const { return kind_; }
  constexpr bool is_property() const { return kind_ == MemberKind::kProperty; }
  constexpr std::span<const ArgSpec> args() const { return {args_.data(), arg_count_}; }

  // The bus signatures of the in and of the out arguments ("vvivii...").
  std::string InSignature() const;
  std::string OutSignature() const;

 private:
  std::string_view name_;
  int dispid_;
  MemberKind kind_;
  std::array<ArgSpec, kMaxArgs> args_{};
  std::size_t arg_count_;
};

// The 21 members in the order of the interface's method table.
inline constexpr MemberSpec kOrderServerMembers[] = {
    {"Connected", 1, MemberKind::kProperty, {Out("Value", 'b')}},
    {"NewOrder",
     2,
     MemberKind::kMethod,
     {In("Symbol", 'v'), In("SymExp", 'v'), In("SymType", 'i'), In("SymExch", 'v'),
      In("OrderType", 'i'), In("OrderTimeFrame", 'i'), In("OrderModifier", 'i'),
      In("OrderSize", 'i'), In("OrderPrice", 'd'), In("OrderRefId", 'i'), In("Account", 'v')}},
    {"CancelOrder", 3, MemberKind::kMethod, {In("OrderRefId", 'i')}},
    {"GetOrderStatus",
     4,
     MemberKind::kMethod,
     {In("OrderRefId", 'i'), Out("Status", 'i'), Out("FillSize", 'i'), Out("FillPrice", 'd'),
      Out("Value", 'b')}},
    {"GetPositionSize",
     5,
     MemberKind::kMethod,
     {In("ASymbol", 'v'), In("SymExp", 'v'), In("SymType", 'i'), In("SymExch", 'v'),
      Out("PosSize", 'i'), Out("Value", 'b')}},
    {"GetPositionInfo",
     6,
     MemberKind::kMethod,
     {In("ASymbol", 'v'), In("SymExp", 'v'), In("SymType", 'i'), In("SymExch", 'v'),
      Out("PosSize", 'i'), Out("PosCost", 'd'), Out("Value", 'b')}},
    {"GetAllPositionSpec",
     7,
     MemberKind::kMethod,
     {Out("AccountList", 'v'), Out("SymbolList", 'v'), Out("SymExpList", 'v'),
      Out("SymTypeList", 'v'), Out("SymExchList", 'v'), Out("PosSizeList", 'v'),
      Out("PosCostList", 'v'), Out("Value", 'b')}},
    {"GetAccountInfo", 8, MemberKind::kMethod, {Out("AccountInfo", 'v'), Out("Value", 'b')}},
    {"AddSymbol", 9, MemberKind::kMethod, {In("Symbol", 'v')}},
    {"DeleteSymbol", 10, MemberKind::kMethod, {In("Symbol", 'v')}},
    {"StopStreaming", 11, MemberKind::kMethod, {}},
    {"StartStreaming", 12, MemberKind::kMethod, {}},
    {"Symbol2LCSymbol", 13, MemberKind::kMethod, {In("ASymbol", 'v'), Out("Value", 'v')}},
    {"AddDepthSymbol", 14, MemberKind::kMethod, {In("ASymbol", 'v')}},
    {"DeleteDepthSymbol", 15, MemberKind::kMethod, {In("ASymbol", 'v')}},
    {"StartOrderProcessing", 16, MemberKind::kMethod, {}},
    {"StopOrderProcessing", 17, MemberKind::kMethod, {}},
    {"HeartBeat", 18, MemberKind::kMethod, {In("CallerID", 'i')}},
    {"GetOrderDetails",
     19,
     MemberKind::kMethod,
     {In("OrderRefId", 'v'), In("NewRefId", 'i'), Out("Account", 'v'), Out("Sym", 'v'),
      Out("SymExp", 'v'), Out("SymExch", 'v'), Out("SymType", 'i'), Out("OrderType", 'i'),
      Out("OrderMod", 'i'), Out("TimeFrame", 'i'), Out("OrderSize", 'i'), Out("OrderPrice", 'd'),
      Out("Status", 'i'), Out("FillSize", 'i'), Out("FillPrice", 'd'), Out("Value", 'b')}},
    {"RequestHistory",
     20,
     MemberKind::kMethod,
     {In("ASymbol", 'v'), In("AType", 'i'), In("ADate", 'd'), In("ATag", 'i')}},
    {"CancelRequest", 21, MemberKind::kMethod, {In("ATag", 'i')}},
};

inline constexpr std::size_t kOrderServerMemberCount = std::size(kOrderServerMembers);

// The position in the table of the member named `name` (exact case, as on
// the bus), or kOrderServerMemberCount when there is none.
constexpr std::size_t OrderServerMemberIndex(std::string_view name) {
  std::size_t i = 0;
  while (i < kOrderServerMemberCount && kOrderServerMembers[i].name() != name) ++i;
  return i;
}

// The member named `name`, or nullptr.
constexpr const MemberSpec* FindOrderServerMember(std::string_view name) {
  const std::size_t i = OrderServerMemberIndex(name);
  return i < kOrderServerMemberCount ? &kOrderServerMembers[i] : nullptr;
}

}  // namespace protocol

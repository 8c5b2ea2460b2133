// IOrderServer, the automation interface hosts call, as one table
// (protocol/member_table.h): each member's name, dispatch id, whether it is a
// property or a method, and its arguments with their bus types and
// directions. Everything that needs the shape of the interface reads it from
// here: the bus dispatch, the introspection XML and the registered interface
// description, the sample host, and the automation object's bindings
// (automation/member_bindings.h), which check at compile time that each
// operation has the declared arguments.
//
// Argument types: 'v' variant, 'i' 32-bit integer, 'd' double, 'b' boolean.
//
// Constant data, usable in constant expressions; any thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "protocol/member_table.h"

namespace protocol {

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

// The argument frames that carry the members' values hold these types only
// (protocol/arg_frame.h).
static_assert(UsesOnlyTypes(kOrderServerMembers, "vidb"),
              "an IOrderServer argument's type is one of v, i, d, b");

// The position in the table of the member named `name` (exact case, as on
// the bus), or kOrderServerMemberCount when there is none.
constexpr std::size_t OrderServerMemberIndex(std::string_view name) {
  return MemberIndex(kOrderServerMembers, name);
}

// The member named `name`, or nullptr.
constexpr const MemberSpec* FindOrderServerMember(std::string_view name) {
  return FindMember(kOrderServerMembers, name);
}

}  // namespace protocol

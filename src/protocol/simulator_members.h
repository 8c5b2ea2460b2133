// VXOrderServerMB.Simulator, the simulated brokerage's control interface, as
// one table (protocol/member_table.h): each member's name and its arguments
// with their bus types and directions. The server's adaptor checks calls
// against it and dispatches them through bindings checked against it at
// compile time (automation/dbus/simulator_bindings.h); its introspection is
// generated from it, and the sample host builds its calls from it.
//
// Argument types: 's' string, 'i' 32-bit integer, 'd' double, 'b' boolean;
// the answers of WorkingOrders and Positions are arrays of rows
// (protocol/dbus/simulator_rows.h). A member answers at most one value.
//
// Constant data, usable in constant expressions; any thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "protocol/member_table.h"

namespace protocol {

inline constexpr MemberSpec kSimulatorMembers[] = {
    {"SetServerUp", MemberKind::kMethod, {In("server", 'i'), In("up", 'b')}},
    {"CutInternet", MemberKind::kMethod, {}},
    {"RestoreInternet", MemberKind::kMethod, {}},
    {"InternetConnected", MemberKind::kMethod, {Out("result", 'b')}},
    {"RaiseCriticalShutdown", MemberKind::kMethod, {}},
    {"PlaceExternalOrder",
     MemberKind::kMethod,
     {In("account", 's'), In("symbol", 's'), In("side", 'i'), In("quantity", 'i'),
      In("orderType", 'i'), In("price", 'd'), In("stopPrice", 'd'), In("timeInForce", 'i'),
      In("route", 's'), Out("result", 's')}},
    {"ReplaceOrder",
     MemberKind::kMethod,
     {In("orderNumber", 's'), In("quantity", 'i'), In("price", 'd'), Out("result", 'b')}},
    {"FillOrder",
     MemberKind::kMethod,
     {In("orderNumber", 's'), In("quantity", 'i'), In("price", 'd'), Out("result", 'b')}},
    {"RejectOrder",
     MemberKind::kMethod,
     {In("orderNumber", 's'), In("reason", 's'), Out("result", 'b')}},
    {"CloseSession", MemberKind::kMethod, {}},
    {"SetPrices",
     MemberKind::kMethod,
     {In("symbol", 's'), In("bid", 'd'), In("ask", 'd'), In("last", 'd'), In("bidSize", 'i'),
      In("askSize", 'i'), Out("result", 'b')}},
    {"SetUpdateRate",
     MemberKind::kMethod,
     {In("symbol", 's'), In("perSecond", 'd'), Out("result", 'b')}},
    {"SetDefaultAccount", MemberKind::kMethod, {In("account", 's'), Out("result", 'b')}},
    {"SetHistoryTicksPerDay", MemberKind::kMethod, {In("ticks", 'i'), Out("result", 'b')}},
    // Order number, account, broker symbol, side, open quantity, limit price.
    {"WorkingOrders", MemberKind::kMethod, {Out("result", "a(sssiid)")}},
    // Account, broker symbol, quantity, average price.
    {"Positions", MemberKind::kMethod, {Out("result", "a(ssid)")}},
};

inline constexpr std::size_t kSimulatorMemberCount = std::size(kSimulatorMembers);

// The member named `name` (exact), or nullptr.
constexpr const MemberSpec* FindSimulatorMember(std::string_view name) {
  return FindMember(kSimulatorMembers, name);
}

}  // namespace protocol

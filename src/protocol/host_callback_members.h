// Vantix.IVXDataServerCallback, the interface of the host's callback
// component, as one table (protocol/member_table.h): the notices the server
// calls by name and the deliveries that carry market data, each with its
// arguments' names and bus types. The server's notice calls
// (automation/dbus/dbus_host_callback.h) take each notice's signature from
// it, its delivery sender (automation/dbus/host_data_sender.h) its member
// names and signatures, checked at compile time against what it writes; the
// core names the notices through hostfeed/host_callback.h, whose constants
// are checked against it; the sample host checks the calls it receives against it,
// decodes them by it and serves its introspection.
//
// Argument types: 'i' 32-bit integer, 'b' boolean, 'd' double, 's' string,
// 'v' variant; a quote block is an array of rows (symbol, field codes,
// values). Every argument is an in argument: what a host answers is not read.
//
// Constant data, usable in constant expressions; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "protocol/member_table.h"

namespace protocol {

// The arguments of one quote or depth record, and of one history record.
inline constexpr ArgSpec kQuoteRecordArgs[] = {In("Symbol", 'v'), In("FieldIds", 'v'),
                                               In("Values", 'v')};
inline constexpr ArgSpec kHistoryRecordArgs[] = {In("Tag", 'i'), In("FieldIds", 'v'),
                                                 In("Values", 'v'), In("RecordCount", 'i'),
                                                 In("MoreData", 'i')};

inline constexpr MemberSpec kHostCallbackMembers[] = {
    {"OnOrderServerStatusUpdate", MemberKind::kNotice, {In("Status", 'i')}},
    {"OnDisconnected", MemberKind::kNotice, {}},
    {"OnHeartBeatUpdate",
     MemberKind::kNotice,
     {In("CallerID", 'i'), In("RefIdList", 'v'), In("OrderNumberList", 'v')}},
    {"OnOrderStatusUpdate",
     MemberKind::kNotice,
     {In("OrderRefId", 'i'), In("Found", 'b'), In("Status", 'i'), In("FillSize", 'i'),
      In("FillPrice", 'd')}},
    {"OnOrderModified",
     MemberKind::kNotice,
     {In("OrderRefId", 'i'), In("OrderMod", 'i'), In("OrderPrice", 'd'), In("OrderSize", 'i')}},
    {"OnAccountListUpdate", MemberKind::kNotice, {In("AccountList", 'v')}},
    {"OnAccountInfoUpdate", MemberKind::kNotice, {In("AccountInfo", 'v')}},
    {"OnPositionInfoUpdate",
     MemberKind::kNotice,
     {In("Symbol", 's'), In("SymExp", 's'), In("SymType", 'i'), In("SymExch", 's'),
      In("PosSize", 'i'), In("PosCost", 'd'), In("Account", 's')}},
    {"DeliverQuote", MemberKind::kDelivery, Records{1, kQuoteRecordArgs}},
    {"DeliverQuotes10", MemberKind::kDelivery, Records{10, kQuoteRecordArgs}},
    // A row per quote record: the symbol as text, the field codes, the values.
    {"DeliverQuoteBlock", MemberKind::kDelivery, {In("Quotes", "a(svv)")}},
    {"DeliverDepth", MemberKind::kDelivery, Records{1, kQuoteRecordArgs}},
    {"DeliverDepth10", MemberKind::kDelivery, Records{10, kQuoteRecordArgs}},
    {"DeliverHistory", MemberKind::kDelivery, Records{1, kHistoryRecordArgs}},
    {"DeliverHistory10", MemberKind::kDelivery, Records{10, kHistoryRecordArgs}},
};

// The member named `name` (exact), or nullptr.
constexpr const MemberSpec* FindHostCallbackMember(std::string_view name) {
  return FindMember(kHostCallbackMembers, name);
}

// The member named `Name`, for the code that handles it:
// kHostMember<"DeliverQuote">. A name the table lacks does not compile.
template <MemberName Name>
inline constexpr const MemberSpec& kHostMember = MemberNamed(kHostCallbackMembers, Name.view());

// True when `names` are the table's notices, each once.
constexpr bool AreHostNotices(std::initializer_list<std::string_view> names) {
  std::size_t notices = 0;
  for (const MemberSpec& member : kHostCallbackMembers) {
    if (member.kind() != MemberKind::kNotice) continue;
    ++notices;
    if (std::count(names.begin(), names.end(), member.name()) != 1) return false;
  }
  return names.size() == notices;
}

}  // namespace protocol

// The broker SDK's value objects that the simulated brokerage hands out in
// events and collections: open orders, order-history records, positions and
// history answers. Each is a snapshot of the values when it was made; only
// the account it refers to is live.
//
// Made and read on the main thread; a snapshot holds no link to the
// simulator, so it stays readable after the simulator is gone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "brokersdk/history.h"
#include "brokersdk/order_client.h"
#include "brokersim/history.h"
#include "brokersim/ledger.h"
#include "brokersim/matching.h"
#include "runtime/datetime.h"

namespace brokersim {

// `symbol`: the symbol's text; `account`: the account's SDK object.
std::shared_ptr<brokersdk::IMbtOpenOrder> MakeOpenOrderSnapshot(
    const Order& order, const std::string& symbol, std::shared_ptr<brokersdk::IMbtAccount> account);

// `sequence`: the record's place among every history record the broker
// raised (its RecordId is made from it).
std::shared_ptr<brokersdk::IMbtOrderHistory> MakeOrderHistoryRecord(
    std::uint64_t sequence, const Order& order, std::string_view event, std::int32_t quantity,
    double price, const std::string& message, const std::string& symbol,
    std::shared_ptr<brokersdk::IMbtAccount> account, runtime::TDateTime utc_time);

std::shared_ptr<brokersdk::IMbtPosition> MakePositionSnapshot(
    const Ledger::Position& position, const std::string& symbol,
    std::shared_ptr<brokersdk::IMbtAccount> account);

// The answer's records move into the result.
std::shared_ptr<brokersdk::HistoryResult> MakeHistoryResult(brokersdk::HistoryKind kind,
                                                            HistoryAnswer answer);

}  // namespace brokersim

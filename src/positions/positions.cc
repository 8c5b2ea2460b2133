/*
 * Keeps the position book current from the broker's position events and answers the host's
 * position questions from it. Broker events and the reload message feed UpdatePosition, which
 * creates or updates a record under PositionBookLock and queues a position notice carrying the
 * record's index. SendPositionNotice later reads that record, skips values the host already heard,
 * and sends the rest with the lock released. Host queries and the grid read the same book under
 * the same lock, and book methods take the book's own lock inside it.
 */
#include "positions/positions.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "hostfeed/host_callback.h"
#include "runtime/event_queue_thread.h"
#include "server/messages.h"

namespace positions {
namespace {

// The text of a query argument; a variant without a text form counts as empty.
std::string QueryText(const com::Variant& value) {
  // Any exception from the conversion is recorded and becomes empty text, which the key tree
  // answers as an empty symbol with no record.
  try {
    return value.ToText();
  } catch (...) {
    base::RecordSwallowedFailure("reading a position query's text argument");
    return std::string();
  }
}

}  // namespace

std::string PositionsGridHeading(int column) {
  static constexpr const char* kHeadings[kPositionsGridColumns] = {"#",        "Account", "Symbol",
                                                                   "Position", "Size",    "Update"};
  if (column < 0 || column >= kPositionsGridColumns) return std::string();
  return kHeadings[column];
}

std::string PositionsGridCell(const TVXOrderServerPosition& record, int row, int column) {
  switch (column) {
    case 0:
      return std::to_string(row);
    case 1:
      return record.Account;
    case 2:
      return record.Symbol;
    case 3:
      return record.PosSize > 0 ? "Long" : record.PosSize < 0 ? "Short" : "Flat";
    case 4:
      // Widened before llabs so the most negative size also prints: -2147483648 shows as
      // 2147483648.
      return std::to_string(std::llabs(static_cast<long long>(record.PosSize)));
    case 5: {
      const runtime::DateTimeParts t = runtime::DecodeDateTime(record.UpdateTime);
      char text[32];
      // Month and day are unpadded and time fields have two digits, for example 3/7 09:05:00.
      std::snprintf(text, sizeof text, "%d/%d %02d:%02d:%02d", t.month, t.day, t.hour, t.minute,
                    t.second);
      return text;
    }
    default:
      return std::string();
  }
}

Positions::Positions(server::ModuleContext& context, const server::BrokerSession& session,
                     const marketdata::MarketData& market_data,
                     const orders::OrderProcessing& order_processing)
    : context_(context),
      session_(session),
      market_data_(market_data),
      order_processing_(order_processing) {
  // Each handler captures this, so these messages must not be dispatched after the module is gone.
  context_.SetHandler(server::kMsgReloadPositions,
                      [this](std::int32_t, std::int32_t) { ReloadPositions(); });
  context_.SetHandler(server::kMsgPositionNotice,
                      [this](std::int32_t wparam, std::int32_t) { SendPositionNotice(wparam); });
  context_.SetHandler(server::kMsgAccountList,
                      [this](std::int32_t, std::int32_t) { SendAccountListNotice(); });
  context_.SetHandler(server::kMsgAccountValues,
                      [this](std::int32_t, std::int32_t) { SendAccountInfoNotice(); });
  context_.broker().OrderClientEvents.AddListener(this);
}

void Positions::OnPositionAdded(std::shared_ptr<brokersdk::IMbtPosition> position) {
  try {
    if (position) UpdatePosition(*position);
  } catch (...) {
    base::RecordSwallowedFailure("applying the broker's new position");
  }
}

void Positions::OnPositionUpdated(std::shared_ptr<brokersdk::IMbtPosition> position) {
  try {
    if (position) UpdatePosition(*position);
  } catch (...) {
    base::RecordSwallowedFailure("applying the broker's position update");
  }
}

void Positions::UpdatePosition(brokersdk::IMbtPosition& position, bool refresh_views) {
  std::string symbol;
  try {
    // Without a symbol nothing can be filed, so the report is dropped.
    symbol = position.Symbol();
  } catch (...) {
    base::RecordSwallowedFailure("reading a position's symbol");
    return;
  }
  const std::int32_t sym_type = market_data_.ClassifySymbol(symbol, true).Code;
  std::string account;
  try {
    // An unreadable or missing account leaves the name empty, so the position is filed under the
    // no-account level.
    if (const auto holder = position.Account()) account = holder->Account();
  } catch (...) {
    base::RecordSwallowedFailure("reading a position's account");
  }

  std::int32_t index = -1;
  {
    base::MutexLock lock(PositionBookLock);
    // The key names only account, symbol and type. Its empty expiry matches only entries without
    // expiry, which is the only kind this method creates, so each account, symbol and type maps to
    // one record.
    SymbolKey key;
    key.Account = account;
    key.Symbol = symbol;
    key.SymType = sym_type;
    index = PositionBook.FindIndex(key);
    if (index < 0) {
      auto record = std::make_unique<TVXOrderServerPosition>(context_.clock().Now());
      record->Account = account;
      record->Symbol = symbol;
      record->SymType = sym_type;
      index = PositionBook.Add(std::move(record));
    }
    TVXOrderServerPosition& record = *PositionBook.ItemAt(index);
    // Set before the quantities are read, so a read that throws leaves the record flagged, with
    // its earlier size and cost.
    record.HasData = true;
    const std::int32_t a = position.OvernightQuantity();
    const std::int32_t b = position.IntradayQuantity();
    const double pa = position.OvernightPrice();
    const double pb = position.IntradayPrice();
    // The sum of two 32-bit quantities may leave the 32-bit range; the
    // broker's net position cannot, so such a report is refused unchanged.
    const long long size = static_cast<long long>(a) + b;
    // For example, overnight INT32_MAX plus intraday 1 throws here. The lock is released as the
    // exception leaves the scope, and the caller's catch records it.
    if (size > INT32_MAX || size < INT32_MIN) throw std::overflow_error("position size overflow");
    record.PosSize = static_cast<std::int32_t>(size);
    if (record.PosSize != 0) {
      const long double n = record.PosSize;
      // Average cost weighted by each part's share of the net size, computed in long double.
      // Overnight 100 at 10 and intraday -50 at 12 give size 50 and cost 10*2 + 12*(-1) = 8.
      record.PosCost = static_cast<double>(static_cast<long double>(pa) * (a / n) +
                                           static_cast<long double>(pb) * (b / n));
    } else {
      record.PosCost = 0;
    }
    record.UpdateTime = context_.CurrentTime();
  }
  // Queued after the lock is released. The notice carries the record's index as its word
  // parameter, which SendPositionNotice uses to find the record again.
  if (order_processing_.OrderProcessingActive()) {
    context_.PostDelayed(server::kMsgPositionNotice, index, runtime::kRetryForever, 0);
  }
  if (refresh_views) {
    context_.Post(server::kMsgRefreshPositions);
    context_.RequestStatusRefresh(runtime::kRetryNone);
  }
}

void Positions::ReloadPositions() {
  std::shared_ptr<brokersdk::IMbtPositions> all;
  try {
    const auto& client = context_.broker().OrderClient;
    if (!client) return;
    all = client->GetPositions();
  } catch (...) {
    base::RecordSwallowedFailure("reading the broker's positions");
    return;
  }
  // Each early return here also skips the refresh below.
  if (!all) return;
  {
    brokersdk::ItemsBracket bracket(*all);
    std::int32_t count = 0;
    try {
      count = all->Count();
    } catch (...) {
      // On failure count stays 0, so no position is read, but the refresh below still goes out.
      base::RecordSwallowedFailure("counting the broker's positions");
    }
    for (std::int32_t i = 0; i < count; ++i) {
      try {
        const auto position = all->Item(i);
        if (position) UpdatePosition(*position, /*refresh_views=*/false);
      } catch (...) {
        base::RecordSwallowedFailure("reloading one of the broker's positions");
      }
    }
  }
  // One refresh of the grid and the status panels for the whole reload.
  context_.Post(server::kMsgRefreshPositions);
  context_.RequestStatusRefresh(runtime::kRetryNone);
}

bool Positions::GetPositionInfo(const com::Variant& ASymbol, const com::Variant& SymExp,
                                std::int32_t SymType, const com::Variant& SymExch,
                                std::int32_t& PosSize, double& PosCost) {
  // Stamped before any check, so even a refused query counts as host activity.
  context_.controller().StampHostActivity();
  if (!context_.settings().AcceptOrders) return false;
  // Only queues a connect; this query is still answered from the book as it stands now.
  if (!session_.Connected && context_.settings().AutoConnect) {
    context_.PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, 0);
  }
  // Converted before the lock is taken. The key's views point at these locals, which live until
  // the lookup ends.
  const std::string symbol = QueryText(ASymbol);
  const std::string expiry = QueryText(SymExp);
  const std::string exchange = QueryText(SymExch);

  base::MutexLock lock(PositionBookLock);
  SymbolKey key;
  // Always the session's default account. The currency is left empty, so only records without a
  // currency are reached.
  key.Account = session_.DefaultAccount;
  key.Symbol = symbol;
  key.Expiry = expiry;
  key.Exchange = exchange;
  key.SymType = SymType;
  const TVXOrderServerPosition* record = PositionBook.Find(key);
  if (record && record->HasData) {
    PosSize = record->PosSize;
    PosCost = record->PosCost;
    return true;
  }
  PosSize = 0;
  PosCost = 0;
  return false;
}

bool Positions::GetPositionSize(const com::Variant& ASymbol, const com::Variant& SymExp,
                                std::int32_t SymType, const com::Variant& SymExch,
                                std::int32_t& PosSize) {
  double cost = 0;
  return GetPositionInfo(ASymbol, SymExp, SymType, SymExch, PosSize, cost);
}

com::VariantBool Positions::GetAllPositionSpec(com::Variant& AccountList, com::Variant& SymbolList,
                                               com::Variant& SymExpList, com::Variant& SymTypeList,
                                               com::Variant& SymExchList, com::Variant& PosSizeList,
                                               com::Variant& PosCostList) {
  // Every output is emptied first, so an empty book returns seven empty variants.
  AccountList = SymbolList = SymExpList = SymTypeList = SymExchList = PosSizeList = PosCostList =
      com::Variant();
  com::VariantBool result = com::VARIANT_FALSE;
  {
    base::MutexLock lock(PositionBookLock);
    const std::int32_t n = PositionBook.Count();
    if (n > 0) {
      const auto size = static_cast<std::size_t>(n);
      std::vector<com::Variant> accounts(size), symbols(size), expiries(size), exchanges(size),
          types(size);
      std::vector<std::int32_t> sizes(size);
      std::vector<double> costs(size);
      for (std::int32_t i = 0; i < n; ++i) {
        const TVXOrderServerPosition& record = *PositionBook.ItemAt(i);
        const auto at = static_cast<std::size_t>(i);
        accounts[at] = record.Account;
        symbols[at] = record.Symbol;
        expiries[at] = record.SymExp;
        exchanges[at] = record.SymExch;
        types[at] = record.SymType;
        // Element i describes the record at book index i; a record without broker values reports
        // size and cost 0.
        sizes[at] = record.HasData ? record.PosSize : 0;
        costs[at] = record.HasData ? record.PosCost : 0.0;
      }
      AccountList = std::move(accounts);
      SymbolList = std::move(symbols);
      SymExpList = std::move(expiries);
      SymTypeList = std::move(types);
      SymExchList = std::move(exchanges);
      PosSizeList = std::move(sizes);
      PosCostList = std::move(costs);
      result = com::VARIANT_TRUE;
    }
  }
  // Posted after the lock is released, whether or not the book had records.
  context_.PostDelayed(server::kMsgAccountList, 0, runtime::kRetryForever, kAccountListDelayMs);
  return result;
}

void Positions::SendPositionNotice(std::int32_t index) {
  if (!context_.host().HasOrderCallback()) return;
  // Every reload (one per broker server that reconnects) reports each
  // position again: the host hears of a position only when it differs from
  // the last notice, or first after a login or on a new order instance.
  const server::NoticeAudience audience{session_.Logins, context_.host().OrderInstances()};
  std::vector<com::Variant> args;
  std::int32_t size = 0;
  double cost = 0;
  {
    base::MutexLock lock(PositionBookLock);
    TVXOrderServerPosition* record = PositionBook.ItemAt(index);
    if (!record) return;  // not a record of the book (a stray post)
    size = record->PosSize;
    cost = record->PosCost;
    // The values are recorded as told before the send; the callback below forgets them if the host
    // does not take the notice.
    if (record->Told.Repeats(audience, size, cost)) return;
    record->Told.Record(audience, size, cost);
    args = {
        com::Variant(record->Symbol),  com::Variant(record->SymExp), com::Variant(record->SymType),
        com::Variant(record->SymExch), com::Variant(size),           com::Variant(cost),
        com::Variant(record->Account)};
  }
  // A notice the host failed is not told: the next report tells it again.
  context_.host().NotifyOrderHost(hostfeed::kOnPositionInfoUpdate, std::move(args), index,
                                  [this, index, audience, size, cost](bool taken) {
                                    if (taken) return;
                                    // The record is looked up again by index under the lock. The
                                    // captured size and cost let Forget act on exactly the values
                                    // this notice carried.
                                    base::MutexLock lock(PositionBookLock);
                                    if (TVXOrderServerPosition* told = PositionBook.ItemAt(index)) {
                                      told->Told.Forget(audience, size, cost);
                                    }
                                  });
}

std::int32_t Positions::PositionsGridRowCount() {
  base::MutexLock lock(PositionBookLock);
  return PositionBook.Count();
}

std::string Positions::PositionsGridText(int row, int column) {
  base::MutexLock lock(PositionBookLock);
  // Grid rows are 1-based and book indices 0-based; row 0 or a row past the book gets empty text.
  const TVXOrderServerPosition* record = PositionBook.ItemAt(row - 1);
  return record ? PositionsGridCell(*record, row, column) : std::string();
}

}  // namespace positions

// Positions: the positions and accounts module — the position book kept from
// the broker's position events, the host's position and account questions,
// and the position, account-list and account-value notices to the host.
//
// The book holds every position the broker reports for the logged-in
// accounts, one record per account and symbol; records are updated in place
// and never removed (a closed position stays with size 0). All positions are
// read again from the broker when every account has loaded (5037, posted by
// the session's account tracking). Account values are not stored: each
// notice reads them from the broker's account objects when it is built.
//
// A position notice is sent only when the record's size or cost differs from
// what the host's last notice of it told (server/last_notice.h): the reloads
// after a reconnect, one per broker server, repeat nothing; after a new login
// or to a new order instance the first notice always goes out; a notice the
// host failed counts as untold.
//
// Messages handled here: 5037 (reload positions), 4057 (position notice;
// WParam is the record's index in the book), 4049 (account list notice),
// 4048 (account values notice). After each position update the module posts
// 4037 (Positions grid) and 4042 (status panels), which the window handles.
//
// Main thread only. Lock order: PositionBookLock, then the book's own lock.
// No notice is sent with PositionBookLock held.
// Position notices go out only while the host has order processing on.
// REQUIRES: the context (with broker objects), the session state, the
// market-data module and the order processing outlive the module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/thread_annotations.h"
#include "brokersdk/order_client.h"
#include "com/variant.h"
#include "marketdata/market_data.h"
#include "orders/order_processing.h"
#include "positions/position_book.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace positions {

// Delay of the account list notice that follows a GetAllPositionSpec.
inline constexpr std::uint32_t kAccountListDelayMs = 100;

// Type codes of the account values table, sent to the host unchanged.
inline constexpr std::int32_t kAccountTitleCode = 68;
inline constexpr std::int32_t kAccountMoneyCode = 160;
inline constexpr std::int32_t kAccountCountCode = 260;
inline constexpr int kAccountInfoRows = 7;

// The Positions grid: its columns and the text of a heading.
inline constexpr int kPositionsGridColumns = 6;
std::string PositionsGridHeading(int column);
// The text of `column` (0-based) of the grid row showing `record` as row
// number `row` (1-based): number, account, symbol, "Long"/"Short"/"Flat",
// size without sign, update time as "m/d hh:nn:ss".
std::string PositionsGridCell(const TVXOrderServerPosition& record, int row, int column);

class Positions final : public brokersdk::IMbtOrderClientEvents {
 public:
  // Registers the handlers of 5037, 4057, 4049 and 4048 and listens to the
  // context's order-client events.
  Positions(server::ModuleContext& context, const server::BrokerSession& session,
            const marketdata::MarketData& market_data,
            const orders::OrderProcessing& order_processing);
  Positions(const Positions&) = delete;
  Positions& operator=(const Positions&) = delete;

  // The broker's position events; a failure is recorded and ignored.
  void OnPositionAdded(std::shared_ptr<brokersdk::IMbtPosition> position) override;
  void OnPositionUpdated(std::shared_ptr<brokersdk::IMbtPosition> position) override;

  // Files the broker's values of `position` under its account and symbol,
  // creating the record on the first report. Throws when a quantity or price
  // cannot be read (values already written stay). `refresh_views` posts the
  // grid and status refreshes after it.
  void UpdatePosition(brokersdk::IMbtPosition& position, bool refresh_views = true)
      EXCLUDES(PositionBookLock);
  // Reads every position of the broker again (5037).
  void ReloadPositions() EXCLUDES(PositionBookLock);

  // The default account's position in a symbol. False, with size and cost 0,
  // when there is none with broker values; false with the outputs untouched
  // while the server accepts no orders. A symbol, expiry or exchange variant
  // without a text form counts as empty text.
  bool GetPositionInfo(const com::Variant& ASymbol, const com::Variant& SymExp,
                       std::int32_t SymType, const com::Variant& SymExch, std::int32_t& PosSize,
                       double& PosCost) EXCLUDES(PositionBookLock);
  bool GetPositionSize(const com::Variant& ASymbol, const com::Variant& SymExp,
                       std::int32_t SymType, const com::Variant& SymExch, std::int32_t& PosSize)
      EXCLUDES(PositionBookLock);
  // Every record of the book as seven lists of equal length (true), or seven
  // empty outputs for an empty book (false); the account list notice follows
  // 100 ms later either way.
  com::VariantBool GetAllPositionSpec(com::Variant& AccountList, com::Variant& SymbolList,
                                      com::Variant& SymExpList, com::Variant& SymTypeList,
                                      com::Variant& SymExchList, com::Variant& PosSizeList,
                                      com::Variant& PosCostList) EXCLUDES(PositionBookLock);
  // Empties `AccountInfo` and queues the account values notice; true.
  com::VariantBool GetAccountInfo(com::Variant& AccountInfo);

  // The notices (4057, 4049, 4048). Each is skipped without the host's order
  // instance or, for the account notices, while the broker cannot answer; a
  // position notice also when it would repeat the last one of its record.
  void SendPositionNotice(std::int32_t index) EXCLUDES(PositionBookLock);
  void SendAccountListNotice();
  void SendAccountInfoNotice();

  // The account list: DefaultAccount first, then the other accounts in the
  // broker's order, AccountCount elements (slots not filled stay empty);
  // empty while no account is counted.
  com::Variant AccountList();
  // The account values table; throws when a value cannot be read.
  com::Variant AccountInfoTable();

  // The Positions grid's row count and the text of a cell (row 1-based,
  // column 0-based); empty outside the book.
  std::int32_t PositionsGridRowCount() EXCLUDES(PositionBookLock);
  std::string PositionsGridText(int row, int column) EXCLUDES(PositionBookLock);

  // Taken before the book's own lock.
  base::Mutex PositionBookLock;
  TVXOrderServerPositionDB PositionBook GUARDED_BY(PositionBookLock);

 private:
  std::shared_ptr<brokersdk::IMbtAccounts> Accounts();

  server::ModuleContext& context_;
  const server::BrokerSession& session_;
  const marketdata::MarketData& market_data_;
  const orders::OrderProcessing& order_processing_;
};

}  // namespace positions

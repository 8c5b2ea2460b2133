// The account side of the positions module: the account list and account
// values notices and the host's request for the values.

#include <stdexcept>
#include <vector>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "hostfeed/host_callback.h"
#include "positions/positions.h"
#include "runtime/event_queue_thread.h"
#include "server/messages.h"

namespace positions {

// Fetches the broker's account collection through the order client and throws std::runtime_error
// when either the client or the collection is missing, so callers must catch; both notice senders
// do.
std::shared_ptr<brokersdk::IMbtAccounts> Positions::Accounts() {
  const auto& client = context_.broker().OrderClient;
  if (!client) throw std::runtime_error("no order client");
  auto accounts = client->GetAccounts();
  if (!accounts) throw std::runtime_error("no account collection");
  return accounts;
}

// Answers at once with an empty variant and true. The values reach the host later, through the
// account values notice queued here, which is itself skipped if the broker cannot answer then.
com::VariantBool Positions::GetAccountInfo(com::Variant& AccountInfo) {
  AccountInfo = com::Variant();
  context_.PostDelayed(server::kMsgAccountValues, 0, runtime::kRetryForever, 0);
  return com::VARIANT_TRUE;
}

com::Variant Positions::AccountList() {
  const std::int32_t count = session_.AccountCount;
  if (count <= 0) return com::Variant();
  std::vector<com::Variant> list(static_cast<std::size_t>(count));
  // Slot 0 always holds the default account, and the loop fills slots from 1 with the other names
  // in broker order, skipping the default. With AccountCount 3 and broker order B, A (default), C
  // the list is A, B, C. A name past the last slot is dropped.
  list[0] = session_.DefaultAccount;
  std::int32_t next = 1;
  const auto accounts = Accounts();
  brokersdk::ItemsBracket bracket(*accounts);
  for (std::int32_t i = 0; i < count; ++i) {
    try {
      const auto account = accounts->Item(i);
      if (!account) continue;
      std::string name = account->Account();
      if (name != session_.DefaultAccount && next < count) {
        list[static_cast<std::size_t>(next++)] = std::move(name);
      }
    } catch (...) {
      // An unreadable account is skipped; later names move up into its place and the last slot
      // stays empty.
      base::RecordSwallowedFailure("reading an account's name for the account list");
    }
  }
  return com::Variant(std::move(list));
}

void Positions::SendAccountListNotice() {
  // No list is sent until the broker objects exist, the accounts have loaded and at least one is
  // counted. Unlike the values notice, server health is not checked.
  if (!session_.BrokerSdkAvailable || !session_.AccountsLoaded || session_.AccountCount <= 0) {
    return;
  }
  com::Variant list;
  try {
    list = AccountList();
  } catch (...) {
    base::RecordSwallowedFailure("building the account list");
    return;
  }
  if (context_.host().HasOrderCallback()) {
    context_.host().NotifyOrderHost(hostfeed::kOnAccountListUpdate, {list});
  }
}

com::Variant Positions::AccountInfoTable() {
  const std::int32_t count = session_.AccountCount;
  const auto accounts = Accounts();
  brokersdk::ItemsBracket bracket(*accounts);
  std::vector<std::shared_ptr<brokersdk::IMbtAccount>> items;
  // Every account is fetched before the table is built, so a missing one throws before any value
  // is read.
  for (std::int32_t i = 0; i < count; ++i) {
    auto account = accounts->Item(i);
    if (!account) throw std::runtime_error("the broker has no account at that position");
    items.push_back(std::move(account));
  }
  // Column 0 holds the row label, and account i takes columns 2i+1 (value) and 2i+2 (type code).
  // Two accounts give 5 columns: label, then value and code of account 0, then of account 1.
  com::Matrix<com::Variant> table(kAccountInfoRows, 2 * count + 1);
  using Read = com::Variant (*)(brokersdk::IMbtAccount&);
  struct Row {
    const char* label;
    Read read;
    std::int32_t code;
  };
  // Built once. Its row order is the order the host receives, and its size is fixed by
  // kAccountInfoRows, which also bounds the fill loop.
  static const Row kRows[kAccountInfoRows] = {
      {"Account", [](brokersdk::IMbtAccount& a) { return com::Variant(a.Title()); },
       kAccountTitleCode},
      {"Current Buying Power",
       [](brokersdk::IMbtAccount& a) { return com::Variant(a.CurrentBuyingPower()); },
       kAccountMoneyCode},
      {"Current Equity", [](brokersdk::IMbtAccount& a) { return com::Variant(a.CurrentEquity()); },
       kAccountMoneyCode},
      {"Current Excess", [](brokersdk::IMbtAccount& a) { return com::Variant(a.CurrentExcess()); },
       kAccountMoneyCode},
      {"Daily Realized PL",
       [](brokersdk::IMbtAccount& a) { return com::Variant(a.RealizedPnlToday()); },
       kAccountMoneyCode},
      {"Trades Today",
       [](brokersdk::IMbtAccount& a) { return com::Variant(a.TradesToday(brokersdk::kAllSides)); },
       kAccountCountCode},
      {"Shares Today",
       [](brokersdk::IMbtAccount& a) { return com::Variant(a.SharesToday(brokersdk::kAllSides)); },
       kAccountCountCode},
  };
  for (int row = 0; row < kAccountInfoRows; ++row) {
    table.at(row, 0) = kRows[row].label;
    for (std::int32_t i = 0; i < count; ++i) {
      table.at(row, 2 * i + 1) = kRows[row].read(*items[static_cast<std::size_t>(i)]);
      table.at(row, 2 * i + 2) = kRows[row].code;
    }
  }
  return com::Variant(std::move(table));
}

void Positions::SendAccountInfoNotice() {
  // Values are read only while both broker servers are healthy and the accounts have loaded. Any
  // read failure drops the whole notice instead of sending a partial table.
  if (!session_.BrokerSdkAvailable || session_.OrderServerStatus != server::kServerHealthy ||
      session_.PermServerStatus != server::kServerHealthy || !session_.AccountsLoaded) {
    return;
  }
  com::Variant table;
  try {
    table = AccountInfoTable();
  } catch (...) {
    base::RecordSwallowedFailure("reading the account values");
    return;
  }
  if (context_.host().HasOrderCallback()) {
    context_.host().NotifyOrderHost(hostfeed::kOnAccountInfoUpdate, {table});
  }
}

}  // namespace positions

/*
 * Implements each automation member by forwarding to one module in modules_. Arguments pass
 * straight through. Plain bool answers become the automation boolean through com::ToVariantBool,
 * while GetAllPositionSpec and GetAccountInfo pass on the module's value unconverted. Variant list
 * outputs are emptied before the module runs. GetOrderDetails goes through an orders::OrderDetails
 * record in both directions.
 */
#include "automation/order_server.h"

#include "com/com_error.h"

namespace automation {
std::string HistorySymbolText(const com::Variant& symbol) {
  // Only com::ComError is caught here; any other exception from ToText propagates out of
  // RequestHistory.
  try {
    return symbol.ToText();
  } catch (const com::ComError&) {
    return std::string();
  }
}

com::VariantBool TOrderServer::Connected() {
  // The stamp is taken before the session is asked, so it is recorded even if Connected on the
  // session throws.
  modules_.controller.StampHostActivity();
  return com::ToVariantBool(modules_.session.Connected());
}

void TOrderServer::NewOrder(const com::Variant& Symbol, const com::Variant& SymExp,
                            std::int32_t SymType, const com::Variant& SymExch,
                            std::int32_t OrderType, std::int32_t OrderTimeFrame,
                            std::int32_t OrderModifier, std::int32_t OrderSize, double OrderPrice,
                            std::int32_t OrderRefId, const com::Variant& Account) {
  modules_.orders.NewOrder(Symbol, SymExp, SymType, SymExch, OrderType, OrderTimeFrame,
                           OrderModifier, OrderSize, OrderPrice, OrderRefId, Account);
}

void TOrderServer::CancelOrder(std::int32_t OrderRefId) { modules_.orders.CancelOrder(OrderRefId); }

com::VariantBool TOrderServer::GetOrderStatus(std::int32_t OrderRefId, std::int32_t& Status,
                                              std::int32_t& FillSize, double& FillPrice) {
  // The module writes Status, FillSize and FillPrice through the references; only its bool answer
  // is converted.
  return com::ToVariantBool(
      modules_.orders.GetOrderStatus(OrderRefId, Status, FillSize, FillPrice));
}

com::VariantBool TOrderServer::GetPositionSize(const com::Variant& ASymbol,
                                               const com::Variant& SymExp, std::int32_t SymType,
                                               const com::Variant& SymExch, std::int32_t& PosSize) {
  return com::ToVariantBool(
      modules_.positions.GetPositionSize(ASymbol, SymExp, SymType, SymExch, PosSize));
}

com::VariantBool TOrderServer::GetPositionInfo(const com::Variant& ASymbol,
                                               const com::Variant& SymExp, std::int32_t SymType,
                                               const com::Variant& SymExch, std::int32_t& PosSize,
                                               double& PosCost) {
  return com::ToVariantBool(
      modules_.positions.GetPositionInfo(ASymbol, SymExp, SymType, SymExch, PosSize, PosCost));
}

com::VariantBool TOrderServer::GetAllPositionSpec(
    com::Variant& AccountList, com::Variant& SymbolList, com::Variant& SymExpList,
    com::Variant& SymTypeList, com::Variant& SymExchList, com::Variant& PosSizeList,
    com::Variant& PosCostList) {
  // Every output is reset to an empty variant first, so a list the module leaves unset reaches the
  // host empty rather than holding what the caller passed in.
  AccountList = SymbolList = SymExpList = SymTypeList = SymExchList = PosSizeList = PosCostList =
      com::Variant();
  // The module's answer is returned as is, with no ToVariantBool conversion.
  return modules_.positions.GetAllPositionSpec(AccountList, SymbolList, SymExpList, SymTypeList,
                                               SymExchList, PosSizeList, PosCostList);
}

com::VariantBool TOrderServer::GetAccountInfo(com::Variant& AccountInfo) {
  // Emptied first for the same reason as in GetAllPositionSpec.
  AccountInfo = com::Variant();
  return modules_.positions.GetAccountInfo(AccountInfo);
}

void TOrderServer::AddSymbol(const com::Variant& Symbol) { modules_.streaming.AddSymbol(Symbol); }
void TOrderServer::DeleteSymbol(const com::Variant& Symbol) {
  modules_.streaming.DeleteSymbol(Symbol);
}
void TOrderServer::StopStreaming() { modules_.streaming.StopStreaming(); }
void TOrderServer::StartStreaming() { modules_.streaming.StartStreaming(); }

com::Variant TOrderServer::Symbol2LCSymbol(const com::Variant& ASymbol) {
  // The module's answer is wrapped in a new Variant before it is returned.
  return com::Variant(modules_.market_data.Symbol2LCSymbol(ASymbol));
}

void TOrderServer::AddDepthSymbol(const com::Variant& ASymbol) {
  modules_.streaming.AddDepthSymbol(ASymbol);
}
void TOrderServer::DeleteDepthSymbol(const com::Variant& ASymbol) {
  modules_.streaming.DeleteDepthSymbol(ASymbol);
}

void TOrderServer::StartOrderProcessing() { modules_.order_processing.StartOrderProcessing(); }
void TOrderServer::StopOrderProcessing() { modules_.order_processing.StopOrderProcessing(); }

void TOrderServer::HeartBeat(std::int32_t CallerID) { modules_.orders.HeartBeat(CallerID); }

com::VariantBool TOrderServer::GetOrderDetails(
    const com::Variant& OrderRefId, std::int32_t NewRefId, com::Variant& Account, com::Variant& Sym,
    com::Variant& SymExp, com::Variant& SymExch, std::int32_t& SymType, std::int32_t& OrderType,
    std::int32_t& OrderMod, std::int32_t& TimeFrame, std::int32_t& OrderSize, double& OrderPrice,
    std::int32_t& Status, std::int32_t& FillSize, double& FillPrice) {
  // Outputs the call does not write keep what the caller passed in.
  orders::OrderDetails d;
  // Only the numeric outputs are seeded; Account, Sym, SymExp and SymExch are always replaced
  // below from d, whatever the caller passed.
  d.SymType = SymType;
  d.OrderType = OrderType;
  d.OrderMod = OrderMod;
  d.TimeFrame = TimeFrame;
  d.OrderSize = OrderSize;
  d.OrderPrice = OrderPrice;
  d.Status = Status;
  d.FillSize = FillSize;
  d.FillPrice = FillPrice;
  // Every output is copied back below whether or not the order was found.
  const bool found = modules_.orders.GetOrderDetails(OrderRefId, NewRefId, d);
  Account = com::Variant(d.Account);
  Sym = com::Variant(d.Sym);
  SymExp = com::Variant(d.SymExp);
  SymExch = com::Variant(d.SymExch);
  SymType = d.SymType;
  OrderType = d.OrderType;
  OrderMod = d.OrderMod;
  TimeFrame = d.TimeFrame;
  OrderSize = d.OrderSize;
  OrderPrice = d.OrderPrice;
  Status = d.Status;
  FillSize = d.FillSize;
  FillPrice = d.FillPrice;
  return com::ToVariantBool(found);
}

void TOrderServer::RequestHistory(const com::Variant& ASymbol, std::int32_t AType, double ADate,
                                  std::int32_t ATag) {
  // The symbol reaches the history module as text, which is empty when the variant has no text
  // form.
  modules_.history.RequestHistory(HistorySymbolText(ASymbol), AType, ADate, ATag);
}

void TOrderServer::CancelRequest(std::int32_t ATag) { modules_.history.CancelRequest(ATag); }

}  // namespace automation

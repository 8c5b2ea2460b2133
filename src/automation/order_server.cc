#include "automation/order_server.h"

#include "com/com_error.h"

namespace automation {
namespace {

[[noreturn]] void NotBuilt(const char* member) {
  throw com::ComError(com::E_NOTIMPL, std::string(member) + " is not implemented yet");
}

}  // namespace

std::string HistorySymbolText(const com::Variant& symbol) {
  try {
    return symbol.ToText();
  } catch (const com::ComError&) {
    return std::string();
  }
}

com::VariantBool TOrderServer::Connected() { return com::ToVariantBool(controller_.IsConnected()); }

void TOrderServer::NewOrder(const com::Variant&, const com::Variant&, std::int32_t,
                            const com::Variant&, std::int32_t, std::int32_t, std::int32_t,
                            std::int32_t, double, std::int32_t, const com::Variant&) {
  NotBuilt("NewOrder");
}

void TOrderServer::CancelOrder(std::int32_t) { NotBuilt("CancelOrder"); }

com::VariantBool TOrderServer::GetOrderStatus(std::int32_t, std::int32_t&, std::int32_t&, double&) {
  NotBuilt("GetOrderStatus");
}

com::VariantBool TOrderServer::GetPositionSize(const com::Variant& ASymbol,
                                               const com::Variant& SymExp, std::int32_t SymType,
                                               const com::Variant& SymExch, std::int32_t& PosSize) {
  return com::ToVariantBool(
      controller_.positions().GetPositionSize(ASymbol, SymExp, SymType, SymExch, PosSize));
}

com::VariantBool TOrderServer::GetPositionInfo(const com::Variant& ASymbol,
                                               const com::Variant& SymExp, std::int32_t SymType,
                                               const com::Variant& SymExch, std::int32_t& PosSize,
                                               double& PosCost) {
  return com::ToVariantBool(
      controller_.positions().GetPositionInfo(ASymbol, SymExp, SymType, SymExch, PosSize, PosCost));
}

com::VariantBool TOrderServer::GetAllPositionSpec(
    com::Variant& AccountList, com::Variant& SymbolList, com::Variant& SymExpList,
    com::Variant& SymTypeList, com::Variant& SymExchList, com::Variant& PosSizeList,
    com::Variant& PosCostList) {
  AccountList = SymbolList = SymExpList = SymTypeList = SymExchList = PosSizeList = PosCostList =
      com::Variant();
  return controller_.positions().GetAllPositionSpec(
      AccountList, SymbolList, SymExpList, SymTypeList, SymExchList, PosSizeList, PosCostList);
}

com::VariantBool TOrderServer::GetAccountInfo(com::Variant& AccountInfo) {
  AccountInfo = com::Variant();
  return controller_.positions().GetAccountInfo(AccountInfo);
}

void TOrderServer::AddSymbol(const com::Variant&) { NotBuilt("AddSymbol"); }
void TOrderServer::DeleteSymbol(const com::Variant&) { NotBuilt("DeleteSymbol"); }
void TOrderServer::StopStreaming() { NotBuilt("StopStreaming"); }
void TOrderServer::StartStreaming() { NotBuilt("StartStreaming"); }

com::Variant TOrderServer::Symbol2LCSymbol(const com::Variant& ASymbol) {
  return com::Variant(controller_.market_data().Symbol2LCSymbol(ASymbol));
}

void TOrderServer::AddDepthSymbol(const com::Variant&) { NotBuilt("AddDepthSymbol"); }
void TOrderServer::DeleteDepthSymbol(const com::Variant&) { NotBuilt("DeleteDepthSymbol"); }

void TOrderServer::StartOrderProcessing() { controller_.StartOrderProcessing(); }
void TOrderServer::StopOrderProcessing() { controller_.StopOrderProcessing(); }

void TOrderServer::HeartBeat(std::int32_t) { NotBuilt("HeartBeat"); }

com::VariantBool TOrderServer::GetOrderDetails(const com::Variant&, std::int32_t,
                                               com::Variant& Account, com::Variant& Sym,
                                               com::Variant& SymExp, com::Variant& SymExch,
                                               std::int32_t&, std::int32_t&, std::int32_t&,
                                               std::int32_t&, std::int32_t&, double&, std::int32_t&,
                                               std::int32_t&, double&) {
  Account = Sym = SymExp = SymExch = com::Variant();
  NotBuilt("GetOrderDetails");
}

void TOrderServer::RequestHistory(const com::Variant& ASymbol, std::int32_t, double, std::int32_t) {
  const std::string symbol = HistorySymbolText(ASymbol);
  (void)symbol;
  NotBuilt("RequestHistory");
}

void TOrderServer::CancelRequest(std::int32_t) { NotBuilt("CancelRequest"); }

}  // namespace automation

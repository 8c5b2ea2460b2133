// TOrderServer: one host instance of the automation object.
//
// Owns nothing: each member converts its arguments, calls the operation of
// the module that answers it (controller::ServerModules) and converts the
// result. Outgoing variants start empty, so what
// an operation leaves unset reaches the host as an empty variant; boolean
// results become the automation boolean (-1 / 0).
// Failures propagate as exceptions; the bus adaptor turns them into error
// replies. Main thread only.
#pragma once

#include <cstdint>

#include "com/variant.h"
#include "controller/server_modules.h"

namespace automation {

class TOrderServer {
 public:
  explicit TOrderServer(controller::ServerModules modules) : modules_(modules) {}

  com::VariantBool Connected();
  void NewOrder(const com::Variant& Symbol, const com::Variant& SymExp, std::int32_t SymType,
                const com::Variant& SymExch, std::int32_t OrderType, std::int32_t OrderTimeFrame,
                std::int32_t OrderModifier, std::int32_t OrderSize, double OrderPrice,
                std::int32_t OrderRefId, const com::Variant& Account);
  void CancelOrder(std::int32_t OrderRefId);
  com::VariantBool GetOrderStatus(std::int32_t OrderRefId, std::int32_t& Status,
                                  std::int32_t& FillSize, double& FillPrice);
  com::VariantBool GetPositionSize(const com::Variant& ASymbol, const com::Variant& SymExp,
                                   std::int32_t SymType, const com::Variant& SymExch,
                                   std::int32_t& PosSize);
  com::VariantBool GetPositionInfo(const com::Variant& ASymbol, const com::Variant& SymExp,
                                   std::int32_t SymType, const com::Variant& SymExch,
                                   std::int32_t& PosSize, double& PosCost);
  com::VariantBool GetAllPositionSpec(com::Variant& AccountList, com::Variant& SymbolList,
                                      com::Variant& SymExpList, com::Variant& SymTypeList,
                                      com::Variant& SymExchList, com::Variant& PosSizeList,
                                      com::Variant& PosCostList);
  com::VariantBool GetAccountInfo(com::Variant& AccountInfo);
  void AddSymbol(const com::Variant& Symbol);
  void DeleteSymbol(const com::Variant& Symbol);
  void StopStreaming();
  void StartStreaming();
  com::Variant Symbol2LCSymbol(const com::Variant& ASymbol);
  void AddDepthSymbol(const com::Variant& ASymbol);
  void DeleteDepthSymbol(const com::Variant& ASymbol);
  void StartOrderProcessing();
  void StopOrderProcessing();
  void HeartBeat(std::int32_t CallerID);
  com::VariantBool GetOrderDetails(const com::Variant& OrderRefId, std::int32_t NewRefId,
                                   com::Variant& Account, com::Variant& Sym, com::Variant& SymExp,
                                   com::Variant& SymExch, std::int32_t& SymType,
                                   std::int32_t& OrderType, std::int32_t& OrderMod,
                                   std::int32_t& TimeFrame, std::int32_t& OrderSize,
                                   double& OrderPrice, std::int32_t& Status, std::int32_t& FillSize,
                                   double& FillPrice);
  void RequestHistory(const com::Variant& ASymbol, std::int32_t AType, double ADate,
                      std::int32_t ATag);
  void CancelRequest(std::int32_t ATag);

 private:
  controller::ServerModules modules_;
};

// The text of a history request's symbol: its text form, or empty when the
// variant has none (an array, say), so the request runs instead of failing.
std::string HistorySymbolText(const com::Variant& symbol);

}  // namespace automation

/*
 * Dispatches a call by member on the automation object. A fixed table pairs each member's index in
 * protocol::kOrderServerMembers with the Invoke of the TOrderServer operation bound to it, and
 * InvokeMember scans that table for the frame's member.
 */
#include "automation/member_bindings.h"

#include <string>

#include "com/com_error.h"

namespace automation {
namespace {

constexpr MemberBinding kBindings[] = {
    Bind<"Connected", &TOrderServer::Connected>(),
    Bind<"NewOrder", &TOrderServer::NewOrder>(),
    Bind<"CancelOrder", &TOrderServer::CancelOrder>(),
    Bind<"GetOrderStatus", &TOrderServer::GetOrderStatus>(),
    Bind<"GetPositionSize", &TOrderServer::GetPositionSize>(),
    Bind<"GetPositionInfo", &TOrderServer::GetPositionInfo>(),
    Bind<"GetAllPositionSpec", &TOrderServer::GetAllPositionSpec>(),
    Bind<"GetAccountInfo", &TOrderServer::GetAccountInfo>(),
    Bind<"AddSymbol", &TOrderServer::AddSymbol>(),
    Bind<"DeleteSymbol", &TOrderServer::DeleteSymbol>(),
    Bind<"StopStreaming", &TOrderServer::StopStreaming>(),
    Bind<"StartStreaming", &TOrderServer::StartStreaming>(),
    Bind<"Symbol2LCSymbol", &TOrderServer::Symbol2LCSymbol>(),
    Bind<"AddDepthSymbol", &TOrderServer::AddDepthSymbol>(),
    Bind<"DeleteDepthSymbol", &TOrderServer::DeleteDepthSymbol>(),
    Bind<"StartOrderProcessing", &TOrderServer::StartOrderProcessing>(),
    Bind<"StopOrderProcessing", &TOrderServer::StopOrderProcessing>(),
    Bind<"HeartBeat", &TOrderServer::HeartBeat>(),
    Bind<"GetOrderDetails", &TOrderServer::GetOrderDetails>(),
    Bind<"RequestHistory", &TOrderServer::RequestHistory>(),
    Bind<"CancelRequest", &TOrderServer::CancelRequest>(),
};

// The build fails if the table leaves a member out or binds one twice, so each new interface
// member needs its own Bind line here.
static_assert(protocol::EachMemberBoundOnce(protocol::kOrderServerMemberCount, kBindings),
              "every IOrderServer member is bound exactly once");

}  // namespace

void InvokeMember(TOrderServer& server, protocol::ArgFrame& frame) {
  for (const MemberBinding& binding : kBindings) {
    // Members are matched by address, not by name: the frame's member must be the very element of
    // kOrderServerMembers, so an equal copy held elsewhere finds no binding.
    if (&protocol::kOrderServerMembers[binding.index] == &frame.member()) {
      return binding.invoke(server, frame);
    }
  }
  // Reached only when the scan finds no binding for the frame's member.
  throw com::ComError(com::DISP_E_UNKNOWNNAME,
                      "Unknown member " + std::string(frame.member().name()));
}

}  // namespace automation

/*
 * Holds the Simulator bindings and the out-of-line parts of the binding machinery: the refusal
 * that turns a simulator error into a call failure, and the converters that turn working-order and
 * position lists into bus rows. kBindings pairs each member name with the Control operation it
 * runs. Bind checks each pairing against the member table at compile time, and the static_assert
 * checks that every member is covered. InvokeSimulatorMember finds the binding for the given table
 * entry and runs its invoker, which reads the arguments, runs the operation and builds the reply's
 * arguments.
 */
#include "automation/dbus/simulator_bindings.h"

#include "com/com_error.h"

namespace automation {
namespace simulator::binding {

// Throws with E_INVALIDARG, so the bus's error guard reports the refusal text under that code.
// Because it is [[noreturn]], Reply functions can call it without a return after it.
void Refuse(const std::string& why) { throw com::ComError(com::E_INVALIDARG, why); }

QList<QVariant> Answer<std::vector<brokersim::WorkingOrderInfo>>::Reply(
    const std::vector<brokersim::WorkingOrderInfo>& orders) {
  // Each order becomes one row, with its fields in the row type's brace order. An empty vector
  // gives an empty list, which is still one out argument.
  QList<protocol::WorkingOrderRow> rows;
  for (const brokersim::WorkingOrderInfo& o : orders) {
    rows.append({QString::fromStdString(o.order_number), QString::fromStdString(o.account),
                 QString::fromStdString(o.symbol), o.side, o.open_quantity, o.price});
  }
  // The whole list is a single QVariant, because the reply carries exactly one out argument: the
  // array of rows.
  return {QVariant::fromValue(rows)};
}

QList<QVariant> Answer<std::vector<brokersim::PositionInfo>>::Reply(
    const std::vector<brokersim::PositionInfo>& positions) {
  QList<protocol::PositionRow> rows;
  for (const brokersim::PositionInfo& p : positions) {
    rows.append({QString::fromStdString(p.account), QString::fromStdString(p.symbol), p.quantity,
                 p.average_price});
  }
  return {QVariant::fromValue(rows)};
}

}  // namespace simulator::binding

namespace {

using brokersim::Control;
using simulator::Bind;
using simulator::TrueOnceDone;

// An order placed as another application would, its terms one by one in the
// member's order.
base::Result<std::string> PlaceExternalOrder(Control& control, const std::string& account,
                                             const std::string& symbol, std::int32_t side,
                                             std::int32_t quantity, std::int32_t order_type,
                                             double price, double stop_price,
                                             std::int32_t time_in_force, const std::string& route) {
  // Designated initialisers map each positional parameter to its field by name. The parameters
  // follow the member's argument order.
  return control.PlaceExternalOrder({.account = account,
                                     .symbol = symbol,
                                     .side = side,
                                     .quantity = quantity,
                                     .order_type = order_type,
                                     .price = price,
                                     .stop_price = stop_price,
                                     .time_in_force = time_in_force,
                                     .route = route});
}

// Entry order carries no meaning, since each entry stores its member's table index, found by name
// at compile time. TrueOnceDone wraps the Status-returning operations whose members answer 'b'.
constexpr simulator::Binding kBindings[] = {
    Bind<"SetServerUp", &Control::SetServerUp>(),
    Bind<"CutInternet", &Control::CutInternet>(),
    Bind<"RestoreInternet", &Control::RestoreInternet>(),
    Bind<"InternetConnected", &Control::InternetConnected>(),
    Bind<"RaiseCriticalShutdown", &Control::RaiseCriticalShutdown>(),
    Bind<"PlaceExternalOrder", &PlaceExternalOrder>(),
    Bind<"ReplaceOrder", TrueOnceDone<&Control::ReplaceOrder>>(),
    Bind<"FillOrder", TrueOnceDone<&Control::FillOrder>>(),
    Bind<"RejectOrder", TrueOnceDone<&Control::RejectOrder>>(),
    Bind<"CloseSession", &Control::CloseSession>(),
    Bind<"SetPrices", TrueOnceDone<&Control::SetPrices>>(),
    Bind<"SetUpdateRate", TrueOnceDone<&Control::SetUpdateRate>>(),
    Bind<"SetDefaultAccount", TrueOnceDone<&Control::SetDefaultAccount>>(),
    Bind<"SetHistoryTicksPerDay", TrueOnceDone<&Control::SetHistoryTicksPerDay>>(),
    Bind<"WorkingOrders", &Control::WorkingOrders>(),
    Bind<"Positions", &Control::Positions>(),
};

// The build fails if a member is left out or bound twice.
static_assert(protocol::EachMemberBoundOnce(protocol::kSimulatorMemberCount, kBindings),
              "every Simulator member is bound exactly once");

}  // namespace

QList<QVariant> InvokeSimulatorMember(Control& control, const protocol::MemberSpec& member,
                                      const QList<QVariant>& arguments) {
  // Members are matched by address, not by name: `member` must be an entry of kSimulatorMembers
  // itself. The search is linear over the bindings.
  for (const simulator::Binding& binding : kBindings) {
    if (&protocol::kSimulatorMembers[binding.index] == &member) {
      return binding.invoke(control, arguments);
    }
  }
  // Because the static_assert guarantees every table member is bound, this is reached only for a
  // spec that is not a table entry.
  throw com::ComError(com::DISP_E_UNKNOWNNAME, "Unknown member " + std::string(member.name()));
}

}  // namespace automation

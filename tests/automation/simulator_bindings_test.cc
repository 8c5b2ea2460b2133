/*
 * Checks how simulator bus members are bound to `brokersim::Control` operations. Compile-time
 * asserts show that `Matches` rejects an operation whose arguments or answer differ from a
 * member's spec. `RecordingControl` logs each operation it receives as one text line. The fixture
 * drives `InvokeSimulatorMember` against that fake. The tests compare the logged line and the
 * reply signature for every member, then check that a refusal surfaces as a `com::ComError`.
 */
#include "automation/dbus/simulator_bindings.h"

#include <gtest/gtest.h>

#include <QDBusMetaType>
#include <cstdio>
#include <string>
#include <vector>

#include "com/com_error.h"
#include "protocol/dbus/simulator_rows.h"

namespace automation {
namespace {

using brokersim::Control;
using simulator::TrueOnceDone;
using simulator::binding::Matches;

// Looks the spec up by name in `kSimulatorMembers`; being constexpr, it can feed the
// static_asserts below as well as the runtime tests.
constexpr const protocol::MemberSpec& Member(std::string_view name) {
  return protocol::MemberNamed(protocol::kSimulatorMembers, name);
}

// What Bind refuses: each pair below would stop the binding table compiling.
static_assert(!Matches<&Control::SetPrices>(Member("SetServerUp")), "other arguments altogether");
// `SetUpdateRate` takes a symbol and a rate, while `SetPrices` declares six arguments.
static_assert(!Matches<&Control::SetUpdateRate>(Member("SetPrices")), "fewer arguments");
// `ReplaceOrder` returns a `base::Status` but the member answers a bool, so only the
// `TrueOnceDone` wrapper on the next assert matches it.
static_assert(!Matches<&Control::ReplaceOrder>(Member("ReplaceOrder")),
              "a status where the member answers b (TrueOnceDone answers it)");
static_assert(Matches<TrueOnceDone<&Control::ReplaceOrder>>(Member("ReplaceOrder")));
// `SetServerUp` declares no answer, so wrapping it to add a bool makes it mismatch.
static_assert(!Matches<TrueOnceDone<&Control::SetServerUp>>(Member("SetServerUp")),
              "an answer the member does not declare");
// Both return row lists, but working-order rows and position rows differ in shape.
static_assert(!Matches<&Control::WorkingOrders>(Member("Positions")), "rows of another shape");
static_assert(!Matches<&Control::InternetConnected>(Member("CutInternet")),
              "an answer where the member has none");

// A simulated brokerage that records each operation with its arguments, and
// refuses every operation that can be refused while `refusal` is set.
class RecordingControl final : public Control {
 public:
  // Every Status-returning override goes through `Done`, so it can be refused through `refusal`;
  // the void and const ones always succeed.
  base::Status SetServerUp(std::int32_t index, bool up) override {
    return Done("SetServerUp " + Text(index) + " " + (up ? "true" : "false"));
  }
  void CutInternet() override { Record("CutInternet"); }
  void RestoreInternet() override { Record("RestoreInternet"); }
  // Const, yet it still records, because `calls` is mutable.
  bool InternetConnected() const override {
    Record("InternetConnected");
    return true;
  }
  void RaiseCriticalShutdown() override { Record("RaiseCriticalShutdown"); }
  // The log line lists every order field in declaration order, so a swapped argument shows up as a
  // wrong line. Unless refused, the fixed number "X17" comes back as the member's value.
  base::Result<std::string> PlaceExternalOrder(const brokersim::ExternalOrder& o) override {
    const base::Status done =
        Done("PlaceExternalOrder " + o.account + " " + o.symbol + " " + Text(o.side) + " " +
             Text(o.quantity) + " " + Text(o.order_type) + " " + Text(o.price) + " " +
             Text(o.stop_price) + " " + Text(o.time_in_force) + " " + o.route);
    if (!done.ok()) return base::Error(done.error());
    return std::string("X17");
  }
  base::Status ReplaceOrder(const std::string& number, std::int32_t quantity,
                            double price) override {
    return Done("ReplaceOrder " + number + " " + Text(quantity) + " " + Text(price));
  }
  base::Status FillOrder(const std::string& number, std::int32_t quantity, double price) override {
    return Done("FillOrder " + number + " " + Text(quantity) + " " + Text(price));
  }
  base::Status RejectOrder(const std::string& number, const std::string& reason) override {
    return Done("RejectOrder " + number + " " + reason);
  }
  void CloseSession() override { Record("CloseSession"); }
  base::Status SetPrices(const std::string& symbol, double bid, double ask, double last,
                         std::int32_t bid_size, std::int32_t ask_size) override {
    return Done("SetPrices " + symbol + " " + Text(bid) + " " + Text(ask) + " " + Text(last) + " " +
                Text(bid_size) + " " + Text(ask_size));
  }
  base::Status SetUpdateRate(const std::string& symbol, double per_second) override {
    return Done("SetUpdateRate " + symbol + " " + Text(per_second));
  }
  base::Status AddSymbol(const brokersim::SymbolSpec&) override { return Done("AddSymbol"); }
  base::Status SetHistoryTicksPerDay(std::int32_t ticks) override {
    return Done("SetHistoryTicksPerDay " + Text(ticks));
  }
  base::Status SetDefaultAccount(const std::string& account) override {
    return Done("SetDefaultAccount " + account);
  }
  std::vector<brokersim::WorkingOrderInfo> WorkingOrders() const override {
    Record("WorkingOrders");
    // The test reads these back as order_number, account, symbol, side, open_quantity and price,
    // e.g. side 10000 and open quantity 40.
    return {{"X17", "DEMO1", "IBM", 10000, 40, 45.5}};
  }
  std::vector<brokersim::PositionInfo> Positions() const override {
    Record("Positions");
    return {{"DEMO1", "IBM", -300, 101.25}};
  }

  // Empty means no refusal; any non-empty text becomes the error of every refusable operation.
  std::string refusal;
  mutable std::vector<std::string> calls;

 private:
  // Integers arrive here converted to double, and %g prints the shortest form: 50.0 gives "50",
  // 2.5 gives "2.5", 10001 gives "10001". Values past six significant digits would switch to
  // exponent form.
  static std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }

  void Record(std::string call) const { calls.push_back(std::move(call)); }
  // The call is logged before the refusal check, so refused calls still appear in `calls`.
  base::Status Done(std::string call) {
    Record(std::move(call));
    if (!refusal.empty()) return base::Error(refusal);
    return base::Status::Ok();
  }
};

class SimulatorBindingsTest : public ::testing::Test {
 protected:
  // Registers the row types before any call, so row replies can be carried in a QVariant and
  // extracted with `qvariant_cast`.
  SimulatorBindingsTest() { protocol::RegisterSimulatorRowTypes(); }

  // Returns the reply's arguments; a refused operation throws instead, as the refusal test
  // expects.
  QList<QVariant> Call(std::string_view member, const QList<QVariant>& arguments) {
    return InvokeSimulatorMember(control_, Member(member), arguments);
  }

  RecordingControl control_;
};

// The bus signature of a reply's arguments as QtDBus sends them.
std::string Signature(const QList<QVariant>& reply) {
  std::string signature;
  // Concatenates the signature of each reply value, so a single bool gives "b" and an empty reply
  // gives "".
  for (const QVariant& value : reply) signature += QDBusMetaType::typeToSignature(value.metaType());
  return signature;
}

// Each member reaches its operation with the call's arguments in the order
// the table declares them, and answers with the table's out type.
TEST_F(SimulatorBindingsTest, EveryMemberRunsItsOperationWithTheCallsArgumentsInOrder) {
  const QString ibm = QStringLiteral("IBM");
  struct Case {
    std::string_view member;
    QList<QVariant> arguments;
    std::string call;
  } cases[] = {
      {"SetServerUp", {2, false}, "SetServerUp 2 false"},
      {"CutInternet", {}, "CutInternet"},
      {"RestoreInternet", {}, "RestoreInternet"},
      {"InternetConnected", {}, "InternetConnected"},
      {"RaiseCriticalShutdown", {}, "RaiseCriticalShutdown"},
      {"PlaceExternalOrder",
       {QStringLiteral("DEMO2"), ibm, 10001, 60, 10030, 45.5, 44.25, 10008, QStringLiteral("ARCA")},
       "PlaceExternalOrder DEMO2 IBM 10001 60 10030 45.5 44.25 10008 ARCA"},
      {"ReplaceOrder", {QStringLiteral("X17"), 150, 51.5}, "ReplaceOrder X17 150 51.5"},
      {"FillOrder", {QStringLiteral("X17"), 80, 50.0}, "FillOrder X17 80 50"},
      {"RejectOrder", {QStringLiteral("X17"), QStringLiteral("No")}, "RejectOrder X17 No"},
      {"CloseSession", {}, "CloseSession"},
      {"SetPrices", {ibm, 99.0, 99.5, 99.25, 700, 800}, "SetPrices IBM 99 99.5 99.25 700 800"},
      {"SetUpdateRate", {ibm, 2.5}, "SetUpdateRate IBM 2.5"},
      {"SetDefaultAccount", {QStringLiteral("DEMO2")}, "SetDefaultAccount DEMO2"},
      {"SetHistoryTicksPerDay", {30000}, "SetHistoryTicksPerDay 30000"},
      {"WorkingOrders", {}, "WorkingOrders"},
      {"Positions", {}, "Positions"},
  };
  // Adding a member to the table without a matching case fails here.
  ASSERT_EQ(std::size(cases), protocol::kSimulatorMemberCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member));
    // Cleared per case, so the check below sees only this member's call.
    control_.calls.clear();
    const QList<QVariant> reply = Call(c.member, c.arguments);
    // Exactly one operation per member call; a duplicate or missing call fails.
    EXPECT_EQ(control_.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(Signature(reply), Member(c.member).OutSignature());
    // A successful Status-returning operation, wrapped by `TrueOnceDone`, answers true.
    if (Member(c.member).OutSignature() == "b") {
      EXPECT_EQ(reply.value(0).toBool(), true);  // done
    }
  }
  // `cases[5]` is `PlaceExternalOrder`; its first reply value is the fake's order number.
  EXPECT_EQ(Call("PlaceExternalOrder", cases[5].arguments).value(0).toString(), "X17");

  // The reply's only argument holds the whole list of rows.
  const auto orders = qvariant_cast<QList<protocol::WorkingOrderRow>>(Call("WorkingOrders", {})[0]);
  ASSERT_EQ(orders.size(), 1);
  EXPECT_EQ(orders[0].order_number, "X17");
  EXPECT_EQ(orders[0].account, "DEMO1");
  EXPECT_EQ(orders[0].symbol, "IBM");
  EXPECT_EQ(orders[0].side, 10000);
  EXPECT_EQ(orders[0].open_quantity, 40);
  EXPECT_EQ(orders[0].price, 45.5);
  const auto positions = qvariant_cast<QList<protocol::PositionRow>>(Call("Positions", {})[0]);
  ASSERT_EQ(positions.size(), 1);
  EXPECT_EQ(positions[0].account, "DEMO1");
  EXPECT_EQ(positions[0].symbol, "IBM");
  EXPECT_EQ(positions[0].quantity, -300);
  EXPECT_EQ(positions[0].average_price, 101.25);
}

// A refusal fails the call with an invalid argument and the simulator's
// text, whether the member answers nothing, true or a value.
TEST_F(SimulatorBindingsTest, ARefusalFailsTheCallWithTheSimulatorsText) {
  // With this set, every refusable operation logs its call and then fails with this text.
  control_.refusal = "No working order X9";
  // The arguments need not be plausible: the fake refuses whatever it is given.
  const std::pair<std::string_view, QList<QVariant>> calls[] = {
      {"SetServerUp", {7, true}},
      {"FillOrder", {QStringLiteral("X9"), 0, 0.0}},
      {"PlaceExternalOrder",
       {QString(), QStringLiteral("IBM"), 10000, 60, 10031, 0.0, 0.0, 10011, QString()}},
  };
  for (const auto& [member, arguments] : calls) {
    SCOPED_TRACE(std::string(member));
    // A normal return is itself a failure; the refusal must escape as a `ComError`.
    try {
      Call(member, arguments);
      ADD_FAILURE() << "not refused";
    } catch (const com::ComError& e) {
      EXPECT_EQ(e.code(), com::E_INVALIDARG);
      EXPECT_STREQ(e.what(), "No working order X9");
    }
  }
}

}  // namespace
}  // namespace automation

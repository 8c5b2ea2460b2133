/*
 * Checks the member tables that describe the bus interfaces, and the introspection text generated
 * from them. The order server table fixes dispatch ids, argument signatures and its single
 * property. An argument frame built from a member holds a typed zero for each argument. The
 * introspection XML lists each member once, in table order, with its arguments. The host callback
 * table repeats a record's arguments with numbered names for ten-record deliveries, and each
 * argument type in a row must be one complete bus type.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "protocol/arg_frame.h"
#include "protocol/bus_names.h"
#include "protocol/host_callback_members.h"
#include "protocol/introspection.h"
#include "protocol/member_table.h"
#include "protocol/order_server_members.h"
#include "protocol/simulator_members.h"

namespace protocol {
namespace {

// Counts occurrences of part in text, overlapping ones included, since each search restarts one
// character after the last hit: Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OrderServerMembersTest, MembersKeepTheirDispatchIdsAndArgumentOrder) {
  ASSERT_EQ(std::size(kOrderServerMembers), 21u);
  // Dispatch ids run from 1 in table order, so the member at index i has id i + 1.
  for (std::size_t i = 0; i < std::size(kOrderServerMembers); ++i) {
    EXPECT_EQ(kOrderServerMembers[i].dispid(), static_cast<int>(i) + 1);
  }
  // The two literals join into one signature of eleven types; each letter is one argument's type
  // code: v a variant, i a 32-bit integer, d a double, b a boolean.
  EXPECT_EQ(FindOrderServerMember("NewOrder")->InSignature(),
            "vvivii"
            "iidiv");
  EXPECT_EQ(FindOrderServerMember("GetOrderDetails")->InSignature(), "vi");
  EXPECT_EQ(FindOrderServerMember("GetOrderDetails")->OutSignature(), "vvvviiiiidiidb");
  EXPECT_EQ(FindOrderServerMember("GetAllPositionSpec")->OutSignature(), "vvvvvvvb");
  EXPECT_EQ(FindOrderServerMember("Symbol2LCSymbol")->OutSignature(), "v");
  EXPECT_EQ(FindOrderServerMember("getorderstatus"), nullptr);  // bus names are exact
}

TEST(OrderServerMembersTest, ConnectedIsTheOnlyPropertyAndReadsABoolean) {
  for (const MemberSpec& member : kOrderServerMembers) {
    // is_property holds for Connected and for no other member.
    EXPECT_EQ(member.is_property(), member.name() == "Connected") << member.name();
  }
  EXPECT_EQ(FindOrderServerMember("Connected")->OutSignature(), "b");
}

TEST(OrderServerMembersTest, AFrameHoldsTheZeroValueOfEachDeclaredType) {
  ArgFrame frame(*FindOrderServerMember("GetOrderDetails"));
  // Sixteen slots: the two inputs of vi followed by the fourteen outputs.
  ASSERT_EQ(frame.size(), 16u);
  EXPECT_TRUE(frame.Get<com::Variant>(0).IsEmpty());
  EXPECT_EQ(frame.Get<std::int32_t>(1), 0);
  // Slot 11 is output 9, a d, and slot 15 is output 13, the closing b.
  EXPECT_EQ(frame.Get<double>(11), 0.0);
  EXPECT_EQ(frame.Get<bool>(15), false);
  // Slot 1 holds an int32, so reading it as a double throws from std::variant.
  EXPECT_THROW(frame.Get<double>(1), std::bad_variant_access);
}

// The introspection hosts read is the table: the property as a read-only
// property, every method once in table order with its dispatch id and its
// arguments in order, and the fixed GUIDs.
TEST(IntrospectionTest, TheInterfaceDescriptionFollowsTheTable) {
  const std::string& xml = OrderServerIntrospection();
  // The property carries dispatch id 1 as an annotation and is readable only.
  EXPECT_NE(xml.find("<property name=\"Connected\" type=\"b\" access=\"read\">\n"
                     "      <annotation name=\"VXOrderServerMB.DispId\" value=\"1\"/>\n"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("<method name=\"Connected\""), std::string::npos);
  // Each method's opening tag must come after the previous one's, which holds the methods to table
  // order.
  std::size_t previous = 0;
  for (const MemberSpec& member : kOrderServerMembers) {
    if (member.is_property()) continue;
    const std::string open = "<method name=\"" + std::string(member.name()) + "\">";
    EXPECT_EQ(Count(xml, open), 1u) << open;
    const std::size_t at = xml.find(open);
    EXPECT_GT(at, previous) << open;
    previous = at;
  }
  EXPECT_NE(xml.find("    <method name=\"GetOrderStatus\">\n"
                     "      <annotation name=\"VXOrderServerMB.DispId\" value=\"4\"/>\n"
                     "      <arg name=\"OrderRefId\" type=\"i\" direction=\"in\"/>\n"
                     "      <arg name=\"Status\" type=\"i\" direction=\"out\"/>\n"
                     "      <arg name=\"FillSize\" type=\"i\" direction=\"out\"/>\n"
                     "      <arg name=\"FillPrice\" type=\"d\" direction=\"out\"/>\n"
                     "      <arg name=\"Value\" type=\"b\" direction=\"out\"/>\n"
                     "    </method>\n"),
            std::string::npos);
  // Each GUID appears exactly once in the order server description.
  for (const char* guid : {kLibraryGuid, kInterfaceGuid, kClassGuid}) {
    EXPECT_EQ(Count(xml, guid), 1u) << guid;
  }

  const std::string document = TypeLibraryDocument();
  EXPECT_EQ(document.rfind("<!DOCTYPE node", 0), 0u);
  // The full document holds the factory description, then this interface, then the closing node
  // tag, as one run of text.
  EXPECT_NE(document.find(FactoryIntrospection() + xml + "</node>\n"), std::string::npos);
}

// A row's argument is one complete bus type; anything else is refused when
// the row is made (in a table: it does not compile).
TEST(MemberTableTest, AnArgumentTypeIsOneCompleteType) {
  // The cases follow D-Bus signature rules. An array needs an element type, and a struct needs at
  // least one member and balanced parentheses. A dict entry appears only directly inside an array,
  // with a basic key and exactly one value. The text must hold exactly one type.
  struct Case {
    std::string_view type;
    bool complete;
  } cases[] = {
      {"v", true},      {"s", true},       {"a(svv)", true}, {"a(sssiid)", true}, {"aai", true},
      {"a{sv}", true},  {"(i(sd))", true}, {"", false},      {"ii", false},       {"a", false},
      {"(", false},     {"()", false},     {"a(s", false},   {"a(svv))", false},  {"{sv}", false},
      {"a{vs}", false}, {"a{s}", false},   {"w", false},     {"(sv", false},      {"a{sv", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCompleteType(c.type), c.complete) << c.type;
    if (!c.complete) {
      // Every incomplete type throws when the row is constructed.
      EXPECT_THROW(MemberSpec("M", MemberKind::kMethod, {In("a", c.type)}), std::invalid_argument)
          << c.type;
    }
  }
  // What a host answers is not read: a notice or a delivery has no out argument.
  EXPECT_THROW(MemberSpec("M", MemberKind::kNotice, {Out("a", 'i')}), std::invalid_argument);
}

// The simulated brokerage's control interface as its table generates it:
// every member once, in table order, without dispatch ids, and each
// argument with its name, type and direction.
TEST(IntrospectionTest, TheSimulatorInterfaceFollowsItsTable) {
  const std::string& xml = SimulatorIntrospection();
  EXPECT_EQ(xml.rfind("  <interface name=\"VXOrderServerMB.Simulator\">\n", 0), 0u) << xml;
  // The simulator interface carries no dispatch id annotations.
  EXPECT_EQ(xml.find("DispId"), std::string::npos);
  std::size_t previous = 0;
  for (const MemberSpec& member : kSimulatorMembers) {
    const std::string open = "<method name=\"" + std::string(member.name()) + "\">";
    EXPECT_EQ(Count(xml, open), 1u) << open;
    EXPECT_GT(xml.find(open), previous) << open;
    previous = xml.find(open);
  }
  EXPECT_NE(xml.find("    <method name=\"PlaceExternalOrder\">\n"
                     "      <arg name=\"account\" type=\"s\" direction=\"in\"/>\n"
                     "      <arg name=\"symbol\" type=\"s\" direction=\"in\"/>\n"
                     "      <arg name=\"side\" type=\"i\" direction=\"in\"/>\n"
                     "      <arg name=\"quantity\" type=\"i\" direction=\"in\"/>\n"
                     "      <arg name=\"orderType\" type=\"i\" direction=\"in\"/>\n"
                     "      <arg name=\"price\" type=\"d\" direction=\"in\"/>\n"
                     "      <arg name=\"stopPrice\" type=\"d\" direction=\"in\"/>\n"
                     "      <arg name=\"timeInForce\" type=\"i\" direction=\"in\"/>\n"
                     "      <arg name=\"route\" type=\"s\" direction=\"in\"/>\n"
                     "      <arg name=\"result\" type=\"s\" direction=\"out\"/>\n"
                     "    </method>\n"),
            std::string::npos)
      << xml;
  // A member with no arguments still opens and closes its method element.
  EXPECT_NE(xml.find("    <method name=\"CutInternet\">\n    </method>\n"), std::string::npos);
  EXPECT_NE(xml.find("    <method name=\"WorkingOrders\">\n"
                     "      <arg name=\"result\" type=\"a(sssiid)\" direction=\"out\"/>\n"),
            std::string::npos);
  // Each signature lists only the arguments of its own direction.
  EXPECT_EQ(FindSimulatorMember("SetPrices")->InSignature(), "sdddii");
  EXPECT_EQ(FindSimulatorMember("Positions")->OutSignature(), "a(ssid)");
}

// A delivery of ten records takes the record's arguments ten times, numbered
// from 1 on the bus; a delivery of one record keeps the names unnumbered.
TEST(HostCallbackMembersTest, TenRecordDeliveriesRepeatTheRecordWithNumberedNames) {
  // A ten-record delivery of a three-argument record takes 30 variants.
  const MemberSpec& quotes10 = kHostMember<"DeliverQuotes10">;
  EXPECT_EQ(quotes10.records(), 10u);
  EXPECT_EQ(quotes10.record_size(), 3u);
  EXPECT_EQ(quotes10.InSignature(), std::string(30, 'v'));
  std::string history10;
  // Each history record is ivvii, so ten records make fifty type codes.
  for (int i = 0; i < 10; ++i) history10 += "ivvii";
  EXPECT_EQ(kHostMember<"DeliverHistory10">.InSignature(), history10);
  // The block delivery passes its records as one array of structs instead.
  EXPECT_EQ(kHostMember<"DeliverQuoteBlock">.InSignature(), "a(svv)");

  const std::string& xml = HostCallbackIntrospection();
  EXPECT_NE(xml.find("    <method name=\"DeliverQuote\">\n"
                     "      <arg name=\"Symbol\" type=\"v\" direction=\"in\"/>\n"
                     "      <arg name=\"FieldIds\" type=\"v\" direction=\"in\"/>\n"
                     "      <arg name=\"Values\" type=\"v\" direction=\"in\"/>\n"
                     "    </method>\n"),
            std::string::npos)
      << xml;
  const std::size_t depth10 = xml.find("<method name=\"DeliverDepth10\">");
  ASSERT_NE(depth10, std::string::npos);
  // Cuts out only the DeliverDepth10 element, from its opening tag to its closing tag, so the
  // checks below see no other method.
  const std::string element = xml.substr(depth10, xml.find("</method>", depth10) - depth10);
  // Thirty arguments: ten records of three.
  EXPECT_EQ(Count(element, "<arg "), 30u);
  EXPECT_NE(element.find("<arg name=\"Symbol1\" type=\"v\""), std::string::npos) << element;
  EXPECT_NE(element.find("<arg name=\"Values10\" type=\"v\""), std::string::npos) << element;
  // No argument in the element keeps the unnumbered name.
  EXPECT_EQ(element.find("\"Symbol\""), std::string::npos) << element;
}

}  // namespace
}  // namespace protocol

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "protocol/arg_frame.h"
#include "protocol/bus_names.h"
#include "protocol/introspection.h"
#include "protocol/order_server_members.h"

namespace protocol {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OrderServerMembersTest, MembersKeepTheirDispatchIdsAndArgumentOrder) {
  ASSERT_EQ(std::size(kOrderServerMembers), 21u);
  for (std::size_t i = 0; i < std::size(kOrderServerMembers); ++i) {
    EXPECT_EQ(kOrderServerMembers[i].dispid(), static_cast<int>(i) + 1);
  }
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
    EXPECT_EQ(member.is_property(), member.name() == "Connected") << member.name();
  }
  EXPECT_EQ(FindOrderServerMember("Connected")->OutSignature(), "b");
}

TEST(OrderServerMembersTest, AFrameHoldsTheZeroValueOfEachDeclaredType) {
  ArgFrame frame(*FindOrderServerMember("GetOrderDetails"));
  ASSERT_EQ(frame.size(), 16u);
  EXPECT_TRUE(frame.Get<com::Variant>(0).IsEmpty());
  EXPECT_EQ(frame.Get<std::int32_t>(1), 0);
  EXPECT_EQ(frame.Get<double>(11), 0.0);
  EXPECT_EQ(frame.Get<bool>(15), false);
  EXPECT_THROW(frame.Get<double>(1), std::bad_variant_access);
}

// The introspection hosts read is the table: the property as a read-only
// property, every method once in table order with its dispatch id and its
// arguments in order, and the fixed GUIDs.
TEST(IntrospectionTest, TheInterfaceDescriptionFollowsTheTable) {
  const std::string& xml = OrderServerIntrospection();
  EXPECT_NE(xml.find("<property name=\"Connected\" type=\"b\" access=\"read\">\n"
                     "      <annotation name=\"VXOrderServerMB.DispId\" value=\"1\"/>\n"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("<method name=\"Connected\""), std::string::npos);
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
  for (const char* guid : {kLibraryGuid, kInterfaceGuid, kClassGuid}) {
    EXPECT_EQ(Count(xml, guid), 1u) << guid;
  }

  const std::string document = TypeLibraryDocument();
  EXPECT_EQ(document.rfind("<!DOCTYPE node", 0), 0u);
  EXPECT_NE(document.find(FactoryIntrospection() + xml + "</node>\n"), std::string::npos);
}

}  // namespace
}  // namespace protocol

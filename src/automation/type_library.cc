/*
 * Holds the IOrderServer member table and builds from it the introspection XML that hosts read.
 * Each MemberSpec lists its arguments in order with an out flag, which InSignature and
 * OutSignature fold into D-Bus signatures. FindOrderServerMember looks members up by name. Both
 * XML fragments are built once, on first request, and kept in function statics;
 * TypeLibraryDocument joins them into one node document with the factory interfaces first.
 */
#include "automation/type_library.h"

namespace automation {
namespace {

// ArgSpec's third field is true for out arguments, so these names make the table read as
// directions.
constexpr bool kIn = false;
constexpr bool kOut = true;

// Order matters: OrderServerMembers hands out this array as it is, and BuildOrderServerXml takes
// entry 0 to be the Connected property and skips it. The dispids run from 1 to 21 in array order.
const MemberSpec kMembers[] = {
    {"Connected", 1, {{"Value", 'b', kOut}}},
    {"NewOrder",
     2,
     {{"Symbol", 'v', kIn},
      {"SymExp", 'v', kIn},
      {"SymType", 'i', kIn},
      {"SymExch", 'v', kIn},
      {"OrderType", 'i', kIn},
      {"OrderTimeFrame", 'i', kIn},
      {"OrderModifier", 'i', kIn},
      {"OrderSize", 'i', kIn},
      {"OrderPrice", 'd', kIn},
      {"OrderRefId", 'i', kIn},
      {"Account", 'v', kIn}}},
    {"CancelOrder", 3, {{"OrderRefId", 'i', kIn}}},
    {"GetOrderStatus",
     4,
     {{"OrderRefId", 'i', kIn},
      {"Status", 'i', kOut},
      {"FillSize", 'i', kOut},
      {"FillPrice", 'd', kOut},
      {"Value", 'b', kOut}}},
    {"GetPositionSize",
     5,
     {{"ASymbol", 'v', kIn},
      {"SymExp", 'v', kIn},
      {"SymType", 'i', kIn},
      {"SymExch", 'v', kIn},
      {"PosSize", 'i', kOut},
      {"Value", 'b', kOut}}},
    {"GetPositionInfo",
     6,
     {{"ASymbol", 'v', kIn},
      {"SymExp", 'v', kIn},
      {"SymType", 'i', kIn},
      {"SymExch", 'v', kIn},
      {"PosSize", 'i', kOut},
      {"PosCost", 'd', kOut},
      {"Value", 'b', kOut}}},
    {"GetAllPositionSpec",
     7,
     {{"AccountList", 'v', kOut},
      {"SymbolList", 'v', kOut},
      {"SymExpList", 'v', kOut},
      {"SymTypeList", 'v', kOut},
      {"SymExchList", 'v', kOut},
      {"PosSizeList", 'v', kOut},
      {"PosCostList", 'v', kOut},
      {"Value", 'b', kOut}}},
    {"GetAccountInfo", 8, {{"AccountInfo", 'v', kOut}, {"Value", 'b', kOut}}},
    {"AddSymbol", 9, {{"Symbol", 'v', kIn}}},
    {"DeleteSymbol", 10, {{"Symbol", 'v', kIn}}},
    {"StopStreaming", 11, {}},
    {"StartStreaming", 12, {}},
    {"Symbol2LCSymbol", 13, {{"ASymbol", 'v', kIn}, {"Value", 'v', kOut}}},
    {"AddDepthSymbol", 14, {{"ASymbol", 'v', kIn}}},
    {"DeleteDepthSymbol", 15, {{"ASymbol", 'v', kIn}}},
    {"StartOrderProcessing", 16, {}},
    {"StopOrderProcessing", 17, {}},
    {"HeartBeat", 18, {{"CallerID", 'i', kIn}}},
    {"GetOrderDetails",
     19,
     {{"OrderRefId", 'v', kIn},
      {"NewRefId", 'i', kIn},
      {"Account", 'v', kOut},
      {"Sym", 'v', kOut},
      {"SymExp", 'v', kOut},
      {"SymExch", 'v', kOut},
      {"SymType", 'i', kOut},
      {"OrderType", 'i', kOut},
      {"OrderMod", 'i', kOut},
      {"TimeFrame", 'i', kOut},
      {"OrderSize", 'i', kOut},
      {"OrderPrice", 'd', kOut},
      {"Status", 'i', kOut},
      {"FillSize", 'i', kOut},
      {"FillPrice", 'd', kOut},
      {"Value", 'b', kOut}}},
    {"RequestHistory",
     20,
     {{"ASymbol", 'v', kIn}, {"AType", 'i', kIn}, {"ADate", 'd', kIn}, {"ATag", 'i', kIn}}},
    {"CancelRequest", 21, {{"ATag", 'i', kIn}}},
};

std::string Annotation(const char* name, const std::string& value) {
  return "    <annotation name=\"" + std::string(name) + "\" value=\"" + value + "\"/>\n";
}

std::string BuildOrderServerXml() {
  std::string xml = "  <interface name=\"" + std::string(kOrderServerInterface) + "\">\n";
  // The value is the library name, version "1.0" and the library GUID, separated by spaces.
  xml += Annotation("VXOrderServerMB.TypeLibrary", std::string(kLibraryName) + " 1.0 " + kLibraryGuid);
  xml += Annotation("VXOrderServerMB.TypeLibrary.HelpString", "VXOrderServerMB Library");
  xml += Annotation("VXOrderServerMB.Interface", std::string("IOrderServer ") + kInterfaceGuid);
  xml += Annotation("VXOrderServerMB.Interface.HelpString", "Dispatch interface for VXOrderServer Object");
  xml += Annotation("VXOrderServerMB.Class", std::string("OrderServer ") + kClassGuid);
  xml += Annotation("VXOrderServerMB.Class.HelpString", "OrderServer Object");
  xml += Annotation("VXOrderServerMB.ProgramId", kProgramId);
  // Connected is written by hand as a read-only boolean property with DispId 1, which matches the
  // table's first entry.
  xml += "    <property name=\"Connected\" type=\"b\" access=\"read\">\n";
  xml += "      <annotation name=\"VXOrderServerMB.DispId\" value=\"1\"/>\n    </property>\n";
  std::size_t count = 0;
  const MemberSpec* members = OrderServerMembers(count);
  // The loop starts at 1 because entry 0, Connected, was already emitted above. Each other entry
  // becomes a method with its DispId annotation and its arguments in table order.
  for (std::size_t i = 1; i < count; ++i) {
    const MemberSpec& m = members[i];
    xml += "    <method name=\"" + std::string(m.name) + "\">\n";
    xml += "      <annotation name=\"VXOrderServerMB.DispId\" value=\"" + std::to_string(m.dispid) +
           "\"/>\n";
    for (const ArgSpec& a : m.args) {
      xml += "      <arg name=\"" + std::string(a.name) + "\" type=\"" + std::string(1, a.type) +
             "\" direction=\"" + (a.out ? "out" : "in") + "\"/>\n";
    }
    xml += "    </method>\n";
  }
  xml += "  </interface>\n";
  return xml;
}

// ClassFactory's CreateInstance returns an object path ('o') and ReleaseInstance takes one back.
// Window has PostMessage (an unsigned message and two integers) and Activate, which takes no
// arguments.
std::string BuildFactoryXml() {
  std::string xml;
  xml += "  <interface name=\"" + std::string(kFactoryInterface) + "\">\n";
  xml += "    <method name=\"CreateInstance\">\n      <arg name=\"instance\" type=\"o\" "
         "direction=\"out\"/>\n    </method>\n";
  xml += "    <method name=\"ReleaseInstance\">\n      <arg name=\"instance\" type=\"o\" "
         "direction=\"in\"/>\n    </method>\n";
  xml += "  </interface>\n";
  xml += "  <interface name=\"" + std::string(kWindowInterface) + "\">\n";
  xml += "    <method name=\"PostMessage\">\n"
         "      <arg name=\"msg\" type=\"u\" direction=\"in\"/>\n"
         "      <arg name=\"wparam\" type=\"i\" direction=\"in\"/>\n"
         "      <arg name=\"lparam\" type=\"i\" direction=\"in\"/>\n    </method>\n";
  xml += "    <method name=\"Activate\"/>\n";
  xml += "  </interface>\n";
  return xml;
}

}  // namespace

// Joins the type characters of the in arguments in table order. NewOrder gives "vviviiiidiv", and
// StopStreaming gives "".
std::string MemberSpec::InSignature() const {
  std::string s;
  for (const ArgSpec& a : args) {
    if (!a.out) s += a.type;
  }
  return s;
}

// GetOrderStatus gives "iidb" here, ending with the 'b' of Value.
std::string MemberSpec::OutSignature() const {
  std::string s;
  for (const ArgSpec& a : args) {
    if (a.out) s += a.type;
  }
  return s;
}

// The count is taken from the array length, which is 21 entries. The pointer refers to static
// storage.
const MemberSpec* OrderServerMembers(std::size_t& count) {
  count = sizeof kMembers / sizeof kMembers[0];
  return kMembers;
}

// A linear scan with an exact, case-sensitive comparison; nullptr means no entry has that name.
// Connected can be found here even though it is a property.
const MemberSpec* FindOrderServerMember(const std::string& name) {
  for (const MemberSpec& m : kMembers) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

// The language makes concurrent first calls wait for one initialisation; later calls return the
// same string.
const std::string& OrderServerIntrospection() {
  static const std::string xml = BuildOrderServerXml();
  return xml;
}

const std::string& FactoryIntrospection() {
  static const std::string xml = BuildFactoryXml();
  return xml;
}

// Builds a new string on each call: the D-Bus introspection doctype, then one node holding both
// fragments.
std::string TypeLibraryDocument() {
  return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n" +
         FactoryIntrospection() + OrderServerIntrospection() + "</node>\n";
}

}  // namespace automation

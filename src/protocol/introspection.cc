/*
 * Builds the D-Bus introspection XML for the program's interfaces as text, mostly generated from
 * the member tables. InterfaceXml walks a table twice so that every property comes before any
 * method, and each member goes through PropertyXml or MethodXml, which add a dispatch-id
 * annotation only when the id is nonzero and number argument names by record. The factory, window,
 * Properties and Introspectable interfaces are fixed literals. Each public accessor builds its
 * text once into a function-local static, and IntrospectionDocument wraps concatenated <interface>
 * elements in the DOCTYPE and a <node>.
 */
#include "protocol/introspection.h"

#include <span>
#include <string_view>

#include "protocol/bus_names.h"
#include "protocol/host_callback_members.h"
#include "protocol/order_server_members.h"
#include "protocol/simulator_members.h"

namespace protocol {
namespace {

// The four-space indent places these annotations directly inside an <interface>; member
// annotations from DispIdAnnotation use six spaces because they sit one level deeper.
std::string Annotation(const char* name, const std::string& value) {
  return "    <annotation name=\"" + std::string(name) + "\" value=\"" + value + "\"/>\n";
}

// Only members that have a dispatch id carry one.
std::string DispIdAnnotation(const MemberSpec& member) {
  // A dispatch id of 0 means none (MemberSpec::dispid), so members built without one, such as the
  // simulator's, get no annotation line at all.
  if (member.dispid() == 0) return std::string();
  return "      <annotation name=\"VXOrderServerMB.DispId\" value=\"" +
         std::to_string(member.dispid()) + "\"/>\n";
}

// The name of the member's argument `i` on the bus: in a member of several
// records, its record's number follows.
std::string ArgName(const MemberSpec& member, std::size_t i) {
  std::string name(member.args()[i].name);
  // Records are laid out back to back, so with a record size of 5, argument i = 7 falls in record
  // 7 / 5 + 1 = 2 and gets the suffix "2". A one-record member keeps the bare name.
  if (member.records() > 1) name += std::to_string(i / member.record_size() + 1);
  return name;
}

// The property's type is its first argument's type; MemberSpec rejects any property without
// exactly one out argument, so front() always exists.
std::string PropertyXml(const MemberSpec& member) {
  return "    <property name=\"" + std::string(member.name()) + "\" type=\"" +
         std::string(member.args().front().type) + "\" access=\"read\">\n" +
         DispIdAnnotation(member) + "    </property>\n";
}

std::string MethodXml(const MemberSpec& member) {
  std::string xml = "    <method name=\"" + std::string(member.name()) + "\">\n";
  xml += DispIdAnnotation(member);
  const auto args = member.args();
  // Arguments are written in table order, and each direction is read from its ArgSpec rather than
  // from its position.
  for (std::size_t i = 0; i < args.size(); ++i) {
    xml += "      <arg name=\"" + ArgName(member, i) + "\" type=\"" + std::string(args[i].type) +
           "\" direction=\"" + (args[i].out() ? "out" : "in") + "\"/>\n";
  }
  return xml + "    </method>\n";
}

// The <interface> element of a table: `annotations`, then the properties,
// then the methods, in table order.
std::string InterfaceXml(const char* name, std::span<const MemberSpec> members,
                         const std::string& annotations = std::string()) {
  std::string xml = "  <interface name=\"" + std::string(name) + "\">\n" + annotations;
  // Two passes put all properties before all methods while keeping each group in table order.
  for (const MemberSpec& member : members) {
    if (member.is_property()) xml += PropertyXml(member);
  }
  for (const MemberSpec& member : members) {
    if (!member.is_property()) xml += MethodXml(member);
  }
  return xml + "  </interface>\n";
}

std::string BuildOrderServerXml() {
  // These annotations are inserted right after the opening <interface> tag, before any member, in
  // the order built here.
  std::string annotations =
      Annotation("VXOrderServerMB.TypeLibrary", std::string(kLibraryName) + " 1.0 " + kLibraryGuid);
  annotations += Annotation("VXOrderServerMB.TypeLibrary.HelpString", "VXOrderServerMB Library");
  annotations +=
      Annotation("VXOrderServerMB.Interface", std::string("IOrderServer ") + kInterfaceGuid);
  annotations += Annotation("VXOrderServerMB.Interface.HelpString",
                            "Dispatch interface for VXOrderServer Object");
  annotations += Annotation("VXOrderServerMB.Class", std::string("OrderServer ") + kClassGuid);
  annotations += Annotation("VXOrderServerMB.Class.HelpString", "OrderServer Object");
  annotations += Annotation("VXOrderServerMB.ProgramId", kProgramId);
  return InterfaceXml(kOrderServerInterface, kOrderServerMembers, annotations);
}

// The server's and the host's factories have the same two methods.
std::string ClassFactoryXml(const char* name) {
  std::string xml;
  xml += "  <interface name=\"" + std::string(name) + "\">\n";
  // CreateInstance answers an object path ('o') and ReleaseInstance takes one back. The same text
  // serves both the server's and the host's factory; only the interface name differs.
  xml +=
      "    <method name=\"CreateInstance\">\n      <arg name=\"instance\" type=\"o\" "
      "direction=\"out\"/>\n    </method>\n";
  xml +=
      "    <method name=\"ReleaseInstance\">\n      <arg name=\"instance\" type=\"o\" "
      "direction=\"in\"/>\n    </method>\n";
  xml += "  </interface>\n";
  return xml;
}

std::string BuildFactoryXml() {
  std::string xml = ClassFactoryXml(kFactoryInterface);
  // The factory object also exposes a window interface: PostMessage takes an unsigned message and
  // two 32-bit integers, and Activate takes nothing.
  xml += "  <interface name=\"" + std::string(kWindowInterface) + "\">\n";
  xml +=
      "    <method name=\"PostMessage\">\n"
      "      <arg name=\"msg\" type=\"u\" direction=\"in\"/>\n"
      "      <arg name=\"wparam\" type=\"i\" direction=\"in\"/>\n"
      "      <arg name=\"lparam\" type=\"i\" direction=\"in\"/>\n    </method>\n";
  xml += "    <method name=\"Activate\"/>\n";
  xml += "  </interface>\n";
  return xml;
}

}  // namespace

const std::string& OrderServerIntrospection() {
  // A function-local static is initialized exactly once, on the first call, and C++ makes that
  // initialization thread-safe, so callers on any thread share one string.
  static const std::string xml = BuildOrderServerXml();
  return xml;
}

const std::string& PropertiesIntrospection() {
  // Everything except the interface name is literal. Get answers one variant, and GetAll answers
  // an a{sv} map from property name to variant.
  static const std::string xml =
      "  <interface name=\"" + std::string(kPropertiesInterface) +
      "\">\n"
      "    <method name=\"Get\">\n"
      "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
      "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
      "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <method name=\"GetAll\">\n"
      "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
      "      <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n"
      "    </method>\n"
      "  </interface>\n";
  return xml;
}

const std::string& FactoryIntrospection() {
  static const std::string xml = BuildFactoryXml();
  return xml;
}

const std::string& SimulatorIntrospection() {
  static const std::string xml = InterfaceXml(kSimulatorInterface, kSimulatorMembers);
  return xml;
}

const std::string& HostFactoryIntrospection() {
  static const std::string xml = ClassFactoryXml(kHostFactoryInterface);
  return xml;
}

const std::string& HostCallbackIntrospection() {
  static const std::string xml = InterfaceXml(kHostInterface, kHostCallbackMembers);
  return xml;
}

const std::string& IntrospectableIntrospection() {
  // This is the standard Introspectable interface, with its name written out rather than taken
  // from bus_names.h.
  static const std::string xml =
      "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
      "    <method name=\"Introspect\">\n"
      "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
      "    </method>\n  </interface>\n";
  return xml;
}

std::string IntrospectionDocument(const std::string& body) {
  // Each body piece is an <interface> element that is already indented and ends in a newline, so
  // plain concatenation inside <node> yields the whole document.
  return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n" +
         body + "</node>\n";
}

std::string TypeLibraryDocument() {
  // The factory's interfaces come before IOrderServer's. The cached strings are copied into a new
  // document on each call.
  return IntrospectionDocument(FactoryIntrospection() + OrderServerIntrospection());
}

}  // namespace protocol

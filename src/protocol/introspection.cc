#include "protocol/introspection.h"

#include "protocol/bus_names.h"
#include "protocol/order_server_members.h"

namespace protocol {
namespace {

std::string Annotation(const char* name, const std::string& value) {
  return "    <annotation name=\"" + std::string(name) + "\" value=\"" + value + "\"/>\n";
}

std::string DispIdAnnotation(const MemberSpec& member) {
  return "      <annotation name=\"VXOrderServerMB.DispId\" value=\"" +
         std::to_string(member.dispid()) + "\"/>\n";
}

std::string PropertyXml(const MemberSpec& member) {
  return "    <property name=\"" + std::string(member.name()) + "\" type=\"" +
         std::string(1, member.args().front().type) + "\" access=\"read\">\n" +
         DispIdAnnotation(member) + "    </property>\n";
}

std::string MethodXml(const MemberSpec& member) {
  std::string xml = "    <method name=\"" + std::string(member.name()) + "\">\n";
  xml += DispIdAnnotation(member);
  for (const ArgSpec& arg : member.args()) {
    xml += "      <arg name=\"" + std::string(arg.name) + "\" type=\"" + std::string(1, arg.type) +
           "\" direction=\"" + (arg.out() ? "out" : "in") + "\"/>\n";
  }
  return xml + "    </method>\n";
}

std::string BuildOrderServerXml() {
  std::string xml = "  <interface name=\"" + std::string(kOrderServerInterface) + "\">\n";
  xml +=
      Annotation("VXOrderServerMB.TypeLibrary", std::string(kLibraryName) + " 1.0 " + kLibraryGuid);
  xml += Annotation("VXOrderServerMB.TypeLibrary.HelpString", "VXOrderServerMB Library");
  xml += Annotation("VXOrderServerMB.Interface", std::string("IOrderServer ") + kInterfaceGuid);
  xml += Annotation("VXOrderServerMB.Interface.HelpString",
                    "Dispatch interface for VXOrderServer Object");
  xml += Annotation("VXOrderServerMB.Class", std::string("OrderServer ") + kClassGuid);
  xml += Annotation("VXOrderServerMB.Class.HelpString", "OrderServer Object");
  xml += Annotation("VXOrderServerMB.ProgramId", kProgramId);
  for (const MemberSpec& member : kOrderServerMembers) {
    if (member.is_property()) xml += PropertyXml(member);
  }
  for (const MemberSpec& member : kOrderServerMembers) {
    if (!member.is_property()) xml += MethodXml(member);
  }
  return xml + "  </interface>\n";
}

std::string BuildFactoryXml() {
  std::string xml;
  xml += "  <interface name=\"" + std::string(kFactoryInterface) + "\">\n";
  xml +=
      "    <method name=\"CreateInstance\">\n      <arg name=\"instance\" type=\"o\" "
      "direction=\"out\"/>\n    </method>\n";
  xml +=
      "    <method name=\"ReleaseInstance\">\n      <arg name=\"instance\" type=\"o\" "
      "direction=\"in\"/>\n    </method>\n";
  xml += "  </interface>\n";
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
  static const std::string xml = BuildOrderServerXml();
  return xml;
}

const std::string& PropertiesIntrospection() {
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

const std::string& IntrospectableIntrospection() {
  static const std::string xml =
      "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
      "    <method name=\"Introspect\">\n"
      "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
      "    </method>\n  </interface>\n";
  return xml;
}

std::string IntrospectionDocument(const std::string& body) {
  return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n" +
         body + "</node>\n";
}

std::string TypeLibraryDocument() {
  return IntrospectionDocument(FactoryIntrospection() + OrderServerIntrospection());
}

}  // namespace protocol

// The automation server's identity: bus names, object paths, interface names,
// the fixed GUIDs and the interface description hosts introspect.
// Hosts store these values: they never change.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace automation {

inline constexpr const char* kLibraryName = "VXOrderServerMB";
inline constexpr const char* kProgramId = "VXOrderServerMB.OrderServer";
inline constexpr const char* kServiceName = "VXOrderServerMB.OrderServer";
inline constexpr const char* kFactoryPath = "/VXOrderServerMB/OrderServer";
inline constexpr const char* kFactoryInterface = "VXOrderServerMB.ClassFactory";
inline constexpr const char* kWindowInterface = "VXOrderServerMB.Window";
inline constexpr const char* kOrderServerInterface = "VXOrderServerMB.IOrderServer";
inline constexpr const char* kErrorName = "VXOrderServerMB.Error";

inline constexpr const char* kLibraryGuid = "{9CC8E036-6779-492A-8B44-FBBF4EB661FD}";
inline constexpr const char* kInterfaceGuid = "{511FC258-4874-4781-A3D5-E3687F343EE2}";
inline constexpr const char* kClassGuid = "{8DFFFB92-BA8E-4EDB-BEA8-B9ABACC93787}";

inline constexpr const char* kHostServiceName = "Vantix.VXDataServerCallback";
inline constexpr const char* kHostFactoryPath = "/Vantix/VXDataServerCallback";
inline constexpr const char* kHostFactoryInterface = "Vantix.ClassFactory";
inline constexpr const char* kHostInterface = "Vantix.IVXDataServerCallback";

// Introspection XML of an instance object (IOrderServer), with the library,
// interface and class GUIDs and help strings as annotations.
const std::string& OrderServerIntrospection();
// Introspection XML of the factory object (ClassFactory and Window).
const std::string& FactoryIntrospection();
// The registered interface description: both of the above in one document.
std::string TypeLibraryDocument();

}  // namespace automation

namespace automation {

// One argument of an automation member: its name, its D-Bus type ('v'
// variant, 'i' 32-bit integer, 'd' double, 'b' boolean) and direction.
struct ArgSpec {
  const char* name;
  char type;
  bool out;
};

// One member of IOrderServer: name, dispatch id and arguments in order (out
// arguments in their order, the result last).
struct MemberSpec {
  const char* name;
  int dispid;
  std::initializer_list<ArgSpec> args;

  std::string InSignature() const;
  std::string OutSignature() const;
};

// The 21 members in the order of the interface's method table. The first,
// Connected, is a read-only property.
const MemberSpec* OrderServerMembers(std::size_t& count);
const MemberSpec* FindOrderServerMember(const std::string& name);

}  // namespace automation

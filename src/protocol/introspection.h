// The interface descriptions callers introspect, generated from the member
// tables (protocol/member_table.h): the instance objects' IOrderServer with
// the library, interface and class GUIDs, help strings and each member's
// dispatch id as annotations; the factory object's ClassFactory and Window;
// the registered interface description that holds both; the simulated
// brokerage's control interface; and the host's callback component (its
// factory's ClassFactory and its instances' IVXDataServerCallback).
//
// Each function returns the same text on every call; any thread.
#pragma once

#include <string>

namespace protocol {

// <interface> element of IOrderServer: the properties, then the methods, in
// table order.
const std::string& OrderServerIntrospection();
// <interface> element of org.freedesktop.DBus.Properties as instances serve it.
const std::string& PropertiesIntrospection();
// <interface> elements of the factory object (ClassFactory and Window).
const std::string& FactoryIntrospection();
// <interface> element of the simulated brokerage's control interface.
const std::string& SimulatorIntrospection();
// <interface> element of the host's ClassFactory, and of the interface of the
// host's instances.
const std::string& HostFactoryIntrospection();
const std::string& HostCallbackIntrospection();
// <interface> element of org.freedesktop.DBus.Introspectable.
const std::string& IntrospectableIntrospection();

// A whole introspection document: the DOCTYPE, and `body` inside <node>.
std::string IntrospectionDocument(const std::string& body);

// The registered interface description: the factory's and IOrderServer's
// interfaces in one document.
std::string TypeLibraryDocument();

}  // namespace protocol

// The interface descriptions hosts introspect, generated from the member
// table (protocol/order_server_members.h): the instance objects' IOrderServer
// with the library, interface and class GUIDs, help strings and each member's
// dispatch id as annotations; the factory object's ClassFactory and Window;
// and the registered interface description that holds both.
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
// <interface> element of org.freedesktop.DBus.Introspectable.
const std::string& IntrospectableIntrospection();

// A whole introspection document: the DOCTYPE, and `body` inside <node>.
std::string IntrospectionDocument(const std::string& body);

// The registered interface description: the factory's and IOrderServer's
// interfaces in one document.
std::string TypeLibraryDocument();

}  // namespace protocol

// The automation server's identity on the session bus: bus names, object
// paths, interface names, the error names its replies carry and the fixed
// GUIDs, for the server and for the host's callback component. Hosts store
// these values: they never change.
//
// Constants only; any thread.
#pragma once

namespace protocol {

inline constexpr const char* kLibraryName = "VXOrderServerMB";
inline constexpr const char* kProgramId = "VXOrderServerMB.OrderServer";
inline constexpr const char* kServiceName = "VXOrderServerMB.OrderServer";
inline constexpr const char* kFactoryPath = "/VXOrderServerMB/OrderServer";
inline constexpr const char* kFactoryInterface = "VXOrderServerMB.ClassFactory";
inline constexpr const char* kWindowInterface = "VXOrderServerMB.Window";
inline constexpr const char* kOrderServerInterface = "VXOrderServerMB.IOrderServer";
// A failed operation: the result code in hex, ": " and the failure's message.
inline constexpr const char* kErrorName = "VXOrderServerMB.Error";
// The simulated brokerage's control object, beside the factory.
inline constexpr const char* kSimulatorPath = "/VXOrderServerMB/Simulator";
inline constexpr const char* kSimulatorInterface = "VXOrderServerMB.Simulator";

inline constexpr const char* kLibraryGuid = "{9CC8E036-6779-492A-8B44-FBBF4EB661FD}";
inline constexpr const char* kInterfaceGuid = "{511FC258-4874-4781-A3D5-E3687F343EE2}";
inline constexpr const char* kClassGuid = "{8DFFFB92-BA8E-4EDB-BEA8-B9ABACC93787}";

inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

// The bus's own error names, for a call refused before any operation runs.
inline constexpr const char* kUnknownMethodError = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* kUnknownObjectError = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr const char* kInvalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kAccessDeniedError = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* kPropertyReadOnlyError = "org.freedesktop.DBus.Error.PropertyReadOnly";
// What the bus answers for a peer that is not there (any more).
inline constexpr const char* kServiceUnknownError = "org.freedesktop.DBus.Error.ServiceUnknown";
inline constexpr const char* kNameHasNoOwnerError = "org.freedesktop.DBus.Error.NameHasNoOwner";
inline constexpr const char* kNoReplyError = "org.freedesktop.DBus.Error.NoReply";
inline constexpr const char* kDisconnectedError = "org.freedesktop.DBus.Error.Disconnected";

inline constexpr const char* kHostServiceName = "Vantix.VXDataServerCallback";
inline constexpr const char* kHostFactoryPath = "/Vantix/VXDataServerCallback";
inline constexpr const char* kHostFactoryInterface = "Vantix.ClassFactory";
inline constexpr const char* kHostInterface = "Vantix.IVXDataServerCallback";

}  // namespace protocol

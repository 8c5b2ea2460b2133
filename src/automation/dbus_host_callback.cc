/*
 * Calls back into the host application over the bus. The factory asks the host's factory object
 * for an instance and wraps the object path it returns. The callback's destructor releases that
 * instance, and Invoke forwards each named notice as a blocking method call. kNotices fixes each
 * notice's argument types as a signature string with one character per argument; this string both
 * checks the argument count and picks how each value is converted.
 */
#include "automation/dbus_host_callback.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <cstring>

#include "automation/dbus_variant.h"
#include "automation/type_library.h"
#include "com/com_error.h"

namespace automation {
namespace {

struct Notice {
  const char* name;
  const char* signature;
};

// Characters 'i', 'b', 'd' and 's' send the value as that basic type, and 'v' sends it wrapped as
// a bus variant. An empty signature means the notice takes no arguments.
constexpr Notice kNotices[] = {
    {hostfeed::kOnOrderServerStatusUpdate, "i"},
    {hostfeed::kOnDisconnected, ""},
    {hostfeed::kOnHeartBeatUpdate, "ivv"},
    {hostfeed::kOnOrderStatusUpdate, "ibiid"},
    {hostfeed::kOnOrderModified, "iidi"},
    {hostfeed::kOnAccountListUpdate, "v"},
    {hostfeed::kOnAccountInfoUpdate, "v"},
    {hostfeed::kOnPositionInfoUpdate, "ssisids"},
};

// Throws when `reply` is an error or no reply came.
void CheckReply(const QDBusMessage& reply, const std::string& what) {
  if (reply.type() == QDBusMessage::ErrorMessage) {
    throw com::ComError(com::E_FAIL, what + " failed: " + reply.errorName().toStdString() + ": " +
                                         reply.errorMessage().toStdString());
  }
  // Any message that is neither an error nor a reply also counts as a failure.
  if (reply.type() != QDBusMessage::ReplyMessage) {
    throw com::ComError(com::E_FAIL, what + " failed: no reply");
  }
}

// Example: for signature "ivv", args[0] goes out as an int, and args[1] and args[2] as variants.
// Any character other than the four basic ones falls to the variant branch.
QVariant Typed(char type, const com::Variant& value) {
  switch (type) {
    case 'i': return QVariant(static_cast<int>(value.ToInt32()));
    case 'b': return QVariant(value.ToBool());
    case 'd': return QVariant(value.ToDouble());
    case 's': return QVariant(QString::fromStdString(value.ToText()));
    default: return QVariant::fromValue(ToDBusVariant(value));
  }
}

}  // namespace

const char* NoticeSignature(const std::string& name) {
  for (const Notice& n : kNotices) {
    if (name == n.name) return n.signature;
  }
  // nullptr marks a name that is not a notice. Invoke turns it into DISP_E_UNKNOWNNAME.
  return nullptr;
}

std::unique_ptr<hostfeed::HostCallback> DBusHostCallbackFactory::Create() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kHostServiceName), QString::fromLatin1(kHostFactoryPath),
      QString::fromLatin1(kHostFactoryInterface), QStringLiteral("CreateInstance"));
  // Blocks the calling thread for up to timeout_ms_.
  const QDBusMessage reply = connection_.call(call, QDBus::Block, timeout_ms_);
  CheckReply(reply, "Creating the host callback instance");
  if (reply.arguments().size() != 1 || !reply.arguments().at(0).canConvert<QDBusObjectPath>()) {
    throw com::ComError(com::E_FAIL, "The host's factory answered without an object path");
  }
  const QString path = reply.arguments().at(0).value<QDBusObjectPath>().path();
  // The reply's sender becomes the service that later calls and the release are addressed to.
  return std::make_unique<DBusHostCallback>(connection_, reply.service(), path, timeout_ms_);
}

DBusHostCallback::~DBusHostCallback() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      service_, QString::fromLatin1(kHostFactoryPath), QString::fromLatin1(kHostFactoryInterface),
      QStringLiteral("ReleaseInstance"));
  call << QVariant::fromValue(QDBusObjectPath(path_));
  // Uses send, not call, so the destructor neither waits nor throws on the host's error.
  connection_.send(call);  // errors of a release are ignored
}

void DBusHostCallback::Invoke(const std::string& name, const std::vector<com::Variant>& args) {
  const char* signature = NoticeSignature(name);
  if (signature == nullptr) {
    throw com::ComError(com::DISP_E_UNKNOWNNAME, "Unknown name " + name);
  }
  // Each type is one character, so the signature's length is the argument count. For example,
  // OnOrderModified ("iidi") needs exactly 4 arguments.
  if (std::strlen(signature) != args.size()) {
    throw com::ComError(com::DISP_E_BADPARAMCOUNT, "Wrong number of arguments for " + name);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_,
                                                     QString::fromLatin1(kHostInterface),
                                                     QString::fromStdString(name));
  QList<QVariant> converted;
  for (std::size_t i = 0; i < args.size(); ++i) converted.append(Typed(signature[i], args[i]));
  call.setArguments(converted);
  // Waits for the host's answer, so a failing host surfaces to the caller as a ComError.
  CheckReply(connection_.call(call, QDBus::Block, timeout_ms_), name);
}

}  // namespace automation

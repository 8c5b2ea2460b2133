// The decoding of D-Bus call arguments into automation values, fed with raw
// message bytes.
//
// Each input is one whole D-Bus message. It is written, as a peer would
// write it, to a real QtDBus connection in this process (a QDBusServer on a
// socket in a fresh folder): libdbus validates and splits it, QtDBus turns
// its body into QVariants, and the object below decodes every argument with
// protocol::FromDBus and, for a member of IOrderServer with the right
// signature, reads the arguments into the member's argument frame as the
// server does. A call to /fuzz/Sync written after each input comes back when
// the input has been handled; a message libdbus refuses ends the connection,
// and the next input opens a new one.
//
// An input whose length is not the length its own header declares is
// rejected (-1): the socket must carry exactly one message per input.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "com/com_error.h"
#include "protocol/arg_frame.h"
#include "protocol/dbus/dbus_arguments.h"
#include "protocol/dbus/dbus_variant.h"
#include "protocol/order_server_members.h"

namespace {

constexpr char kSyncMarker[] = "orderserver-fuzz-sync";

// Decodes every call it is given; answers /fuzz/Sync with the marker.
class DecodingObject final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.path() == QLatin1String("/fuzz/Sync")) {
      connection.send(message.createReply(QString::fromLatin1(kSyncMarker)));
      return true;
    }
    const QList<QVariant> args = message.arguments();
    for (const QVariant& arg : args) {
      try {
        (void)protocol::FromDBus(arg);
      } catch (const com::ComError&) {
        // Refused values are expected; only a crash or a memory fault counts.
      }
    }
    const protocol::MemberSpec* member =
        protocol::FindOrderServerMember(message.member().toStdString());
    if (member != nullptr && !member->is_property() &&
        message.signature().toStdString() == member->InSignature()) {
      try {
        protocol::ArgFrame frame(*member);
        protocol::ReadInArguments(args, frame);
      } catch (const com::ComError&) {
      }
    }
    return true;
  }
};

// The QtDBus side: a server on its own thread, an object on every connection.
class BusSide : public QThread {
 public:
  std::string Start() {
    std::future<std::string> address = address_.get_future();
    start();
    return address.get();
  }

 protected:
  void run() override {
    char folder[] = "/tmp/orderserver-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    QDBusServer server(QStringLiteral("unix:dir=") + QString::fromLatin1(folder));
    server.setAnonymousAuthenticationAllowed(true);
    DecodingObject object;
    // One peer at a time: a new connection means the one before it ended
    // (libdbus refused a message), and its remains are let go.
    QString previous;
    QObject::connect(
        &server, &QDBusServer::newConnection, [&object, &previous](QDBusConnection connection) {
          if (!previous.isEmpty()) QDBusConnection::disconnectFromPeer(previous);
          previous = connection.name();
          connection.registerVirtualObject(QStringLiteral("/"), &object, QDBusConnection::SubPath);
        });
    address_.set_value(server.address().toStdString());
    exec();
  }

 private:
  std::promise<std::string> address_;
};

// The peer's side: a plain socket that speaks just enough of the protocol.
class Peer {
 public:
  explicit Peer(std::string address) : path_(PathOf(address)) {}

  // Writes `message`, then the sync call, and waits for the sync answer.
  void Send(std::string_view message) {
    if (fd_ < 0) Connect();
    if (!WriteAll(message) || !WriteAll(SyncCall()) || !WaitForMarker()) Disconnect();
  }

 private:
  static std::string PathOf(const std::string& address) {
    // "unix:path=/tmp/...,guid=..."
    const std::size_t at = address.find("path=");
    if (at == std::string::npos) std::abort();
    std::string path = address.substr(at + 5);
    return path.substr(0, path.find(','));
  }

  void Connect() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::abort();
    }
    const std::string uid = std::to_string(::getuid());
    std::string hex;
    for (char c : uid) {
      static constexpr char kHex[] = "0123456789abcdef";
      hex += kHex[(c >> 4) & 0xf];
      hex += kHex[c & 0xf];
    }
    const std::string auth = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
    if (!WriteAll(auth)) std::abort();
    std::string line;
    while (line.find("\r\n") == std::string::npos) {
      char buffer[256];
      const ssize_t n = ReadSome(buffer, sizeof buffer);
      if (n <= 0) std::abort();
      line.append(buffer, static_cast<std::size_t>(n));
    }
    if (line.rfind("OK ", 0) != 0 || !WriteAll("BEGIN\r\n")) std::abort();
  }

  void Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // libFuzzer's timeout alarm interrupts blocking calls every second: an
  // interrupted call is repeated, never taken for the end of the connection.
  ssize_t ReadSome(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the marker arrives; false when the connection ends or is
  // silent for ten seconds.
  bool WaitForMarker() {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char buffer[4096];
      const ssize_t n = ReadSome(buffer, sizeof buffer);
      if (n <= 0) return false;
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.find(kSyncMarker) != std::string::npos) return true;
    }
  }

  // A little-endian method call to /fuzz/Sync, member "Sync", no body.
  static std::string SyncCall() {
    std::string fields;
    const auto align = [&fields](std::size_t to) {
      while (fields.size() % to != 0) fields += '\0';
    };
    const auto field = [&](char code, char type, const std::string& text) {
      align(8);
      fields += code;
      fields += '\1';
      fields += type;
      fields += '\0';
      const std::uint32_t length = static_cast<std::uint32_t>(text.size());
      fields.append(reinterpret_cast<const char*>(&length), 4);
      fields += text;
      fields += '\0';
    };
    field(1, 'o', "/fuzz/Sync");
    field(3, 's', "Sync");
    std::string header = {'l', 1, 0, 1};
    const std::uint32_t body_length = 0;
    const std::uint32_t serial = 0x7fff0001;
    const std::uint32_t fields_length = static_cast<std::uint32_t>(fields.size());
    header.append(reinterpret_cast<const char*>(&body_length), 4);
    header.append(reinterpret_cast<const char*>(&serial), 4);
    header.append(reinterpret_cast<const char*>(&fields_length), 4);
    std::string message = header + fields;
    while (message.size() % 8 != 0) message += '\0';
    return message;
  }

  std::string path_;
  int fd_ = -1;
};

// The length a message's fixed header declares, or 0 when it declares none.
std::size_t DeclaredLength(const std::uint8_t* data, std::size_t size) {
  if (size < 16 || (data[0] != 'l' && data[0] != 'B')) return 0;
  const auto u32 = [&](std::size_t at) {
    return data[0] == 'l'
               ? std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
                     std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24
               : std::uint32_t{data[at + 3]} | std::uint32_t{data[at + 2]} << 8 |
                     std::uint32_t{data[at + 1]} << 16 | std::uint32_t{data[at]} << 24;
  };
  const std::uint64_t fields = u32(12);
  const std::uint64_t body = u32(4);
  const std::uint64_t header = (16 + fields + 7) / 8 * 8;
  return static_cast<std::size_t>(header + body);
}

Peer* g_peer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Made once and kept to the end of the process: the bus side's thread
  // runs until then.
  new QCoreApplication(*argc, *argv);
  protocol::RegisterDBusVariantTypes();
  auto* bus_side = new BusSide;
  g_peer = new Peer(bus_side->Start());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || DeclaredLength(data, size) != size) return -1;
  g_peer->Send(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

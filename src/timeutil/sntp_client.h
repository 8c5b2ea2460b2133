// SntpClient: asks time servers for the time with the simple network time
// protocol over UDP.
//
// One request per question: a 48-byte packet whose first byte is 0x1B (no
// leap warning, version 3, client mode), sent from a socket connected to the
// server so that only that server's datagrams are received. The answer must
// come within the receive timeout and count as valid: at least 48 bytes, leap
// indicator not 3 (clock unsynchronised), stratum 1..15, transmit time stamp
// not zero. The server's transmit time stamp is the answer, as UTC.
//
// A server is named "host" or "host:port" ("[v6 address]:port" for an IPv6
// literal with a port); the port defaults to 123. Host names are resolved
// with the system resolver unless the caller supplies another, so only
// addresses the caller lists are asked.
//
// Not thread-safe: one thread uses a client at a time. Not copyable; the
// destructor closes the sockets.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/datetime.h"

namespace timeutil {

inline constexpr std::uint16_t kSntpPort = 123;
inline constexpr std::size_t kSntpPacketSize = 48;
inline constexpr std::uint32_t kSntpReceiveTimeoutMs = 350;

struct SntpServerAddress {
  std::string Host;
  std::uint16_t Port = kSntpPort;
};
// nullopt for an empty host or a port that is not a number in 1..65535.
std::optional<SntpServerAddress> ParseSntpServer(std::string_view text);

// The answer's transmit time stamp as a UTC TDateTime, or nullopt when the
// answer is not valid (see above). Time stamps with the top bit clear are
// read as the era that begins in 2036.
std::optional<runtime::TDateTime> SntpAnswerTime(std::span<const std::uint8_t> answer);

// One address a server's name stands for (IPv4 or IPv6, with the port).
struct SntpEndpoint {
  sockaddr_storage Address{};
  socklen_t Length = 0;
};

// Turns a host and a port into the addresses to try, in order; empty when the
// name is unknown. May block for as long as a name lookup takes.
using SntpResolver =
    std::function<std::vector<SntpEndpoint>(const std::string& host, std::uint16_t port)>;

// The system resolver (getaddrinfo, UDP).
std::vector<SntpEndpoint> SystemResolve(const std::string& host, std::uint16_t port);

class SntpClient {
 public:
  explicit SntpClient(std::uint32_t receive_timeout_ms = kSntpReceiveTimeoutMs,
                      SntpResolver resolve = SystemResolve);
  ~SntpClient();
  SntpClient(const SntpClient&) = delete;
  SntpClient& operator=(const SntpClient&) = delete;

  // Opens the UDP sockets (IPv4, and IPv6 where the system has it). True when
  // at least one is open.
  bool Open();
  void Close();
  bool Active() const { return socket4_ >= 0 || socket6_ >= 0; }
  std::uint32_t ReceiveTimeoutMs() const { return receive_timeout_ms_; }

  // Asks `server` once and waits up to the receive timeout. The server's time
  // as UTC, or nullopt for no answer, an invalid answer, an unknown host or
  // any socket error. REQUIRES: Active().
  std::optional<runtime::TDateTime> QueryUtc(std::string_view server);

 private:
  const std::uint32_t receive_timeout_ms_;
  const SntpResolver resolve_;
  int socket4_ = -1;
  int socket6_ = -1;
};

}  // namespace timeutil

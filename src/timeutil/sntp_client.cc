/*
 * Turns a server name into a host and a port, looks the host up with the client's resolver, and
 * asks the first address that has an open socket of its family: it connects that socket, empties
 * it of old datagrams, sends one request and waits for one datagram up to the receive timeout.
 * SntpAnswerTime checks the answer and turns its transmit time stamp into a TDateTime in days.
 * Open must come before QueryUtc. Close sets both descriptors back to -1, so Active becomes false
 * and a later Open opens them again.
 */
#include "timeutil/sntp_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace timeutil {
namespace {

constexpr std::uint8_t kClientRequestByte = 0x1B;  // leap 0, version 3, mode 3 (client)
constexpr std::size_t kTransmitOffset = 40;
// TDateTime of 1900-01-01, where NTP time stamps of era 0 begin.
constexpr double kNtpEpochDays = 2.0;
constexpr double kEraSeconds = 4294967296.0;

// Reads a big-endian value; the caller keeps at+3 in range, and SntpAnswerTime's 48-byte minimum
// covers the read at 44..47.
std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

int OpenSocket(int family, std::uint32_t timeout_ms) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return -1;
  timeval tv{};
  // The receive timeout is split into seconds and microseconds, for example 350 ms gives tv_sec 0
  // and tv_usec 350000; without it the waiting recv in QueryUtc could block for good.
  tv.tv_sec = static_cast<time_t>(timeout_ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout_ms % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ParsePort(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  // The whole text must be the number: "123x" fails because end stops short of the text's end, and
  // "0" or "65536" fail the range check.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::optional<SntpServerAddress> ParseSntpServer(std::string_view text) {
  SntpServerAddress address;
  std::string_view port;
  // In the bracket form, "[::1]:123" gives Host "::1" and port "123", "[::1]" keeps the default
  // port, and "[::1]x" or "[::1]:" is rejected.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.Host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    const auto colon = text.find(':');
    // A single colon means host:port; with two or more the text counts as a bare IPv6 address, so
    // "::1" gives Host "::1" on port 123.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      address.Host = std::string(text.substr(0, colon));
      port = text.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    } else {
      address.Host = std::string(text);  // a name, or an IPv6 address without a port
    }
  }
  if (address.Host.empty()) return std::nullopt;
  // With no port text, the default port 123 is kept.
  if (!port.empty() && !ParsePort(port, address.Port)) return std::nullopt;
  return address;
}

std::optional<runtime::TDateTime> SntpAnswerTime(std::span<const std::uint8_t> answer) {
  if (answer.size() < kSntpPacketSize) return std::nullopt;
  const int leap = answer[0] >> 6;
  const int stratum = answer[1];
  const std::uint32_t seconds = ReadU32(answer, kTransmitOffset);
  const std::uint32_t fraction = ReadU32(answer, kTransmitOffset + 4);
  // Leap 3, stratum 0 or above 15, and an all-zero transmit stamp are all refused.
  if (leap == 3 || stratum < 1 || stratum > 15 || (seconds == 0 && fraction == 0)) {
    return std::nullopt;
  }
  double total = static_cast<double>(seconds) + static_cast<double>(fraction) / kEraSeconds;
  // A stamp whose top bit is clear is read one era later: seconds 0x00000010 counts as 2^32 + 16
  // seconds after 1900. A stamp with the top bit set, 0x80000000, gives 2 + 24855.13 days.
  if ((seconds & 0x80000000u) == 0) total += kEraSeconds;  // 2036 and later
  return kNtpEpochDays + total / 86400.0;
}

std::vector<SntpEndpoint> SystemResolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  // The service is the decimal port, so getaddrinfo does no service-name lookup.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return {};
  std::vector<SntpEndpoint> endpoints;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    // An address longer than sockaddr_storage is skipped, because it would overrun Address.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SntpEndpoint endpoint;
    std::memcpy(&endpoint.Address, ai->ai_addr, ai->ai_addrlen);
    endpoint.Length = ai->ai_addrlen;
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

SntpClient::SntpClient(std::uint32_t receive_timeout_ms, SntpResolver resolve)
    : receive_timeout_ms_(receive_timeout_ms), resolve_(std::move(resolve)) {}

SntpClient::~SntpClient() { Close(); }

bool SntpClient::Open() {
  // Each family is opened only while its socket is closed, so a repeated Open keeps open sockets
  // and tries a failed family again.
  if (socket4_ < 0) socket4_ = OpenSocket(AF_INET, receive_timeout_ms_);
  if (socket6_ < 0) socket6_ = OpenSocket(AF_INET6, receive_timeout_ms_);
  return Active();
}

void SntpClient::Close() {
  if (socket4_ >= 0) ::close(socket4_);
  if (socket6_ >= 0) ::close(socket6_);
  // Setting both to -1 makes a second Close, or the destructor after Close, close nothing.
  socket4_ = socket6_ = -1;
}

std::optional<runtime::TDateTime> SntpClient::QueryUtc(std::string_view server) {
  const std::optional<SntpServerAddress> address = ParseSntpServer(server);
  if (!address) return std::nullopt;

  const std::vector<SntpEndpoint> endpoints =
      resolve_ ? resolve_(address->Host, address->Port) : std::vector<SntpEndpoint>{};
  int fd = -1;
  for (const SntpEndpoint& endpoint : endpoints) {
    const int family = endpoint.Address.ss_family;
    // Addresses are tried in resolver order. Connecting the UDP socket limits what it receives to
    // that peer's datagrams, and each query connects it again to the new server.
    const int candidate = family == AF_INET ? socket4_ : family == AF_INET6 ? socket6_ : -1;
    if (candidate >= 0 && ::connect(candidate, reinterpret_cast<const sockaddr*>(&endpoint.Address),
                                    endpoint.Length) == 0) {
      fd = candidate;
      break;
    }
  }
  if (fd < 0) return std::nullopt;

  // Datagrams left over from an earlier server are not this server's answer.
  std::array<std::uint8_t, 512> buffer{};
  // The non-blocking reads stop once the queue is empty, when recv fails.
  while (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
  }

  std::array<std::uint8_t, kSntpPacketSize> request{};
  // The other 47 bytes of the request stay zero.
  request[0] = kClientRequestByte;
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  ssize_t received;
  do {
    received = ::recv(fd, buffer.data(), buffer.size(), 0);  // ends at the receive timeout
  } while (received < 0 && errno == EINTR);
  if (received < 0) return std::nullopt;
  // Up to 512 bytes can arrive; answers shorter than 48 bytes are refused in SntpAnswerTime.
  return SntpAnswerTime(
      std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)));
}

}  // namespace timeutil

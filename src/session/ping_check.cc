/*
 * Pings a host with ICMP echo and keeps a reachability verdict for the internet check.
 * IcmpEchoClient::Echo resolves the host, opens a datagram or raw ICMP socket, sends one request
 * and polls for a matching reply until its deadline. TasPingCheck is built waiting at its gate;
 * Begin stores the host and interval and opens it. Execute then loops, calling the client only
 * when no market data has been reported within the two-second window. ReportNetworkActivity and
 * IsPingReachable share Reachable and LastActivity with that loop under StateLock.
 */
#include "session/ping_check.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/swallowed_failure.h"

namespace session {
namespace {

constexpr std::size_t kPayloadBytes = 32;

// One's-complement sum of the data as big-endian 16-bit words, with an odd last byte padded by a
// zero. Carries are folded back until the sum fits 16 bits, then the sum is inverted; a sum of
// 0x1FFFE folds to 0xFFFF and returns 0.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size % 2) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Closes the descriptor on scope exit, so every early return in Echo releases the socket.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Only IPv4 addresses are asked for, and only the first one found is used.
base::Result<sockaddr_in> Resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    return base::Error("cannot resolve " + host + ": " + ::gai_strerror(rc));
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  return address;
}

}  // namespace

base::Result<int> IcmpEchoClient::Echo(const std::string& host, std::uint16_t sequence,
                                       std::uint32_t timeout_ms) {
  const base::Result<sockaddr_in> address = Resolve(host);
  if (!address.ok()) return base::Error(address.error());

  bool raw = false;
  // An unprivileged ICMP datagram socket is tried first, and a raw socket only if that fails;
  // `raw` then changes how replies are parsed.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) return base::Error(std::string("no ICMP socket: ") + std::strerror(errno));
  Socket socket(fd);

  // The datagram socket's kernel sets the identifier itself; a raw socket
  // uses the process id to tell its replies from others'.
  const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid());
  std::array<std::uint8_t, 8 + kPayloadBytes> request{};
  request[0] = ICMP_ECHO;
  request[4] = static_cast<std::uint8_t>(identifier >> 8);
  request[5] = static_cast<std::uint8_t>(identifier);
  request[6] = static_cast<std::uint8_t>(sequence >> 8);
  request[7] = static_cast<std::uint8_t>(sequence);
  for (std::size_t i = 0; i < kPayloadBytes; ++i)
    request[8 + i] = static_cast<std::uint8_t>('a' + i % 23);
  // Computed while bytes 2 and 3 are still zero, as the value-initialised array leaves them, then
  // stored there big-endian.
  const std::uint16_t sum = Checksum(request.data(), request.size());
  request[2] = static_cast<std::uint8_t>(sum >> 8);
  request[3] = static_cast<std::uint8_t>(sum);

  if (::sendto(fd, request.data(), request.size(), 0,
               reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_in)) < 0) {
    return base::Error(std::string("cannot send the echo request: ") + std::strerror(errno));
  }

  using Steady = std::chrono::steady_clock;
  // There is one deadline for the whole wait, and the time left shrinks each pass, so skipped
  // replies cannot keep the loop going past timeout_ms.
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  std::array<std::uint8_t, 1500> reply{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    // No matching reply in time returns 0 bytes, not an error, which the thread reads as
    // unreachable.
    if (left <= 0) return 0;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    // A signal only restarts the wait; any other poll failure ends with 0, like a timeout.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
    if (n <= 0) continue;
    std::size_t offset = 0;
    // A raw socket also delivers the IP header, whose length is its low nibble times four: 0x45
    // gives 20 bytes.
    if (raw) offset = static_cast<std::size_t>(reply[0] & 0x0F) * 4;  // skip the IP header
    if (static_cast<std::size_t>(n) < offset + 8) continue;
    const std::uint8_t* icmp = reply.data() + offset;
    const std::uint16_t reply_sequence = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
    const std::uint16_t reply_identifier = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
    // Only an echo reply with our sequence counts. A datagram socket's kernel already matches the
    // identifier, so it is checked on raw sockets only.
    if (icmp[0] != ICMP_ECHOREPLY || reply_sequence != sequence) continue;
    if (raw && reply_identifier != identifier) continue;
    // The IP header is left out of the count: a 60-byte raw datagram with a 20-byte header gives
    // 40, the 8-byte ICMP header plus the 32-byte payload.
    return static_cast<int>(n - static_cast<ssize_t>(offset));
  }
}

TasPingCheck* TasPingCheck::Create(runtime::Clock& clock, std::unique_ptr<EchoClient> client) {
  auto* thread = new TasPingCheck(clock, std::move(client));
  // Waits for the new thread to reach its start gate before handing it out.
  thread->WaitUntilWaitingForStart(10);
  return thread;
}

TasPingCheck::TasPingCheck(runtime::Clock& clock, std::unique_ptr<EchoClient> client)
    : runtime::TasThread("TasPingCheck"), clock_(clock), client_(std::move(client)) {
  // The thread deletes itself when it ends, so the owner must not delete it after Terminate.
  SetFreeOnTerminate(true);
  SetPriority(Priority::kBelowNormal);
  Start();
}

// Both fields are written before SignalStart and read by the thread only after WaitForStartSignal,
// so they need no lock.
void TasPingCheck::Begin(std::string host, std::int32_t interval_ms) {
  PingHost = std::move(host);
  PingIntervalMs = interval_ms;
  SignalStart();
}

bool TasPingCheck::IsPingReachable() {
  base::MutexLock hold(StateLock);
  return Reachable;
}

void TasPingCheck::ReportNetworkActivity(runtime::TDateTime time) {
  base::MutexLock hold(StateLock);
  LastActivity = time;
  // Data can only set the verdict to reachable, and only when it is within the two-second window;
  // only a ping that gets no reply clears it.
  if (!Reachable) Reachable = clock_.Now() - time <= kNetworkActivityWindowDays;
}

void TasPingCheck::Execute() {
  WaitForStartSignal();
  std::uint16_t sequence = 0;
  while (!ShouldStop()) {
    bool needed;
    {
      base::MutexLock hold(StateLock);
      // A ping is needed before any data is reported (LastActivity 0) or once the last data is
      // over two seconds old: data at 12:00:00 stops pings until just after 12:00:02.
      needed = LastActivity == 0 || clock_.Now() - LastActivity > kNetworkActivityWindowDays;
    }
    if (needed) {
      try {
        // Pre-incremented, so the first request carries 1 and the sequence wraps to 0 after 65535.
        const base::Result<int> bytes = client_->Echo(PingHost, ++sequence, kPingReplyTimeoutMs);
        if (bytes.ok()) {
          base::MutexLock hold(StateLock);
          // A 0-byte result (no reply) marks the host unreachable. Clearing last_failure_ lets a
          // later failure be recorded even if it repeats an earlier one.
          Reachable = *bytes > 0;
          last_failure_.clear();
        } else if (bytes.error() != last_failure_) {
          // The ping itself failed: the verdict stays as it was. The same
          // failure once a second is recorded once.
          last_failure_ = bytes.error();
          base::RecordFailure("ping of " + PingHost, bytes.error());
        }
      } catch (...) {
        base::RecordSwallowedFailure("ping of " + PingHost);
      }
    }
    // Checked again so that a stop requested during the ping does not wait another interval.
    if (ShouldStop()) break;
    clock_.Sleep(static_cast<std::uint32_t>(PingIntervalMs));
  }
}

}  // namespace session

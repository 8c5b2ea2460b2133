/*
 * Tests the reference clock and its parts. SntpAnswerTime validates an answer packet and reads its
 * transmit time, and ParseSntpServer splits a server name into host and port. SntpClient sends one
 * request over UDP and waits for the answer. TNTPForm loads a server list from NIST.ini, asks
 * every server, combines the valid answers into an offset against a local clock, and runs that
 * measurement on a background thread. FakeSntpServer answers on loopback through a reply function,
 * Gate holds a callback's thread until the test releases it, and a ManualClock lets the tests move
 * local time.
 */
#include "timeutil/reference_time.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "base/swallowed_failure.h"
#include "base/thread_annotations.h"
#include "runtime/manual_clock.h"
#include "runtime/tas_thread.h"
#include "timeutil/sntp_client.h"
#include "zone_test_support.h"

namespace timeutil {
namespace {

using namespace std::chrono_literals;
using timeutil::testing::At;
using Packet = std::vector<std::uint8_t>;

// TDateTime counts days, so one millisecond is 1/86400000 of a day.
constexpr double kOneMs = 1.0 / 86400000.0;
// Receive timeout for servers that do answer: long, so that a busy machine
// never turns a late answer into a missing one.
constexpr std::uint32_t kPatientMs = 10000;

// An answer packet: leap indicator, stratum and a transmit time given as a
// UTC TDateTime (0 for a zero time stamp).
Packet Answer(runtime::TDateTime utc, int leap = 0, int stratum = 2, std::size_t size = 48) {
  // The packet is zero-filled. A size below 48 still gets the header bytes but no time stamp,
  // which is how the 47-byte case is built.
  Packet p(size, 0);
  p[0] = static_cast<std::uint8_t>((leap << 6) | (4 << 3) | 4);  // version 4, server mode
  p[1] = static_cast<std::uint8_t>(stratum);
  // A zero utc leaves the transmit stamp all zero, which SntpAnswerTime must reject.
  if (utc != 0) {
    // TDateTime day 2 is 1900-01-01, the NTP epoch.
    const double seconds = (utc - 2.0) * 86400.0;  // since 1900-01-01
    const double whole = std::floor(seconds);
    // Keeping only the low 32 bits makes times after the 2036 rollover wrap, as NTP stamps do. The
    // 2040 case relies on the reader undoing that wrap.
    const auto secs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole) & 0xffffffffu);
    // The fraction counts units of 2^-32 seconds; 250 ms gives 2^30.
    const auto frac = static_cast<std::uint32_t>(std::llround((seconds - whole) * 4294967296.0));
    // Bytes 40 to 43 hold the seconds and 44 to 47 the fraction, most significant byte first.
    for (int i = 0; i < 4 && size >= 48; ++i) {
      p[40 + i] = static_cast<std::uint8_t>(secs >> (24 - 8 * i));
      p[44 + i] = static_cast<std::uint8_t>(frac >> (24 - 8 * i));
    }
  }
  return p;
}

// A time server on 127.0.0.1 with an ephemeral port. For each request it
// calls the reply function (request number from 1, the request bytes) and
// sends what it returns; nullopt stays silent.
class FakeSntpServer {
 public:
  using Reply = std::function<std::optional<Packet>(int, const Packet&)>;

  // The address is zero-initialised, so the port is 0 and the kernel picks a free one; getsockname
  // then reads which one it chose.
  explicit FakeSntpServer(Reply reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This check also covers a failed socket call, since fd_ is then negative.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot bind the fake time server");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last, after fd_ and port_ are ready.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeSntpServer() {
    // Serve sees stop_ within one 20 ms poll timeout. The socket is closed only after the join, so
    // the thread never reads a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  FakeSntpServer(const FakeSntpServer&) = delete;
  FakeSntpServer& operator=(const FakeSntpServer&) = delete;

  // The name as the client and the NIST.ini list take it.
  std::string Name() const { return "127.0.0.1:" + std::to_string(port_); }
  int Requests() const { return requests_.load(); }
  // Waits until `n` requests have arrived; a silent server's client may give
  // up before this thread has read its request.
  bool WaitForRequests(int n) {
    base::MutexLock lock(lock_);
    // Returns false if the requests have not arrived within 10 seconds.
    return arrived_.WaitFor(lock_, 10s, [&] { return requests_.load() >= n; });
  }
  Packet LastRequest() {
    base::MutexLock lock(lock_);
    // Returns a copy taken under the lock, because the serving thread replaces this field.
    return last_request_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The short poll timeout lets the loop notice stop_ even when no request comes.
      if (::poll(&p, 1, 20) <= 0) continue;
      std::array<std::uint8_t, 512> buffer{};
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      // Read errors are skipped; the loop just polls again.
      if (n < 0) continue;
      // Only the n bytes received are kept; a datagram longer than the 512-byte buffer is cut
      // short.
      const Packet request(buffer.begin(), buffer.begin() + n);
      int number;
      {
        // The request is counted and waiters are woken before the reply function runs. This way a
        // silent or clock-advancing reply never delays them, and the reply runs without holding
        // lock_.
        base::MutexLock lock(lock_);
        last_request_ = request;
        number = ++requests_;
        arrived_.NotifyAll();
      }
      // The answer goes back to the sender's address and port.
      if (std::optional<Packet> answer = reply_(number, request)) {
        ::sendto(fd_, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from),
                 length);
      }
    }
  }

  Reply reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Atomic so Requests() can read it without the lock. It is still incremented under lock_, so the
  // WaitFor predicate sees a consistent count.
  std::atomic<int> requests_{0};
  base::Mutex lock_;
  base::CondVar arrived_;
  Packet last_request_ GUARDED_BY(lock_);
  std::thread thread_;
};

// Holds the threads that pass it until the test opens it, and counts them.
class Gate {
 public:
  // Counts the arrival, wakes any WaitForArrivals, then blocks until Open. Once the gate is open,
  // every later Pass returns at once.
  void Pass() {
    base::MutexLock lock(lock_);
    ++arrivals_;
    changed_.NotifyAll();
    changed_.Wait(lock_, [this]() REQUIRES(lock_) { return open_; });
  }
  void Open() {
    base::MutexLock lock(lock_);
    open_ = true;
    changed_.NotifyAll();
  }
  bool WaitForArrivals(int n) {
    base::MutexLock lock(lock_);
    // Returns false if fewer than n threads arrive within 10 seconds.
    return changed_.WaitFor(lock_, 10s, [&]() REQUIRES(lock_) { return arrivals_ >= n; });
  }
  int Arrivals() {
    base::MutexLock lock(lock_);
    return arrivals_;
  }

 private:
  base::Mutex lock_;
  base::CondVar changed_;
  int arrivals_ GUARDED_BY(lock_) = 0;
  bool open_ GUARDED_BY(lock_) = false;
};

TEST(SntpAnswerTest, ValidityRulesAndTimeStamp) {
  const runtime::TDateTime noon = At(2012, 7, 1, 12, 0, 0, 250);
  struct Case {
    const char* what;
    Packet answer;
    bool valid;
  };
  // An answer counts only if it is at least 48 bytes, its leap indicator is not 3, its stratum is
  // 1 to 15, and its transmit time is not zero. Bytes past 48 are ignored.
  const Case cases[] = {
      {"valid", Answer(noon), true},
      {"longer than 48 bytes", Answer(noon, 0, 2, 68), true},
      {"47 bytes", Answer(noon, 0, 2, 47), false},
      {"leap indicator 3", Answer(noon, 3), false},
      {"leap indicator 1", Answer(noon, 1), true},
      {"stratum 0", Answer(noon, 0, 0), false},
      {"stratum 1", Answer(noon, 0, 1), true},
      {"stratum 15", Answer(noon, 0, 15), true},
      {"stratum 16", Answer(noon, 0, 16), false},
      {"zero transmit time", Answer(0), false},
  };
  for (const Case& c : cases) {
    const auto time = SntpAnswerTime(c.answer);
    EXPECT_EQ(time.has_value(), c.valid) << c.what;
    if (time) {
      // The fraction is rounded to 2^-32 seconds, so the time is compared within a millisecond.
      EXPECT_NEAR(*time, noon, kOneMs) << c.what;
    }
  }
  // A time stamp after the 2036 wrap.
  EXPECT_NEAR(*SntpAnswerTime(Answer(At(2040, 1, 1))), At(2040, 1, 1), kOneMs);
}

TEST(SntpServerNameTest, HostAndOptionalPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  // The port defaults to 123 and must be digits from 1 to 65535. A bare IPv6 address is taken
  // whole, so a port needs the bracket form. An empty host or an empty text fails.
  const Case cases[] = {
      {"127.0.0.1:12123", true, "127.0.0.1", 12123},
      {"time.example", true, "time.example", 123},
      {"::1", true, "::1", 123},
      {"[::1]:4123", true, "::1", 4123},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:12x", false, "", 0},
      {":123", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseSntpServer(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->Host, c.host);
    EXPECT_EQ(parsed->Port, c.port);
  }
}

TEST(SntpClientTest, AsksWithTheClientRequestAndReadsTheAnswer) {
  const runtime::TDateTime utc = At(2026, 12, 12, 10, 30, 0, 125);
  FakeSntpServer server([&](int, const Packet&) { return Answer(utc); });
  // A client built without arguments waits 350 ms for an answer.
  EXPECT_EQ(SntpClient().ReceiveTimeoutMs(), 350u);
  SntpClient client(kPatientMs);
  ASSERT_TRUE(client.Open());
  const auto answer = client.QueryUtc(server.Name());
  ASSERT_TRUE(answer);
  EXPECT_NEAR(*answer, utc, kOneMs);
  const Packet request = server.LastRequest();
  ASSERT_EQ(request.size(), 48u);
  // 0x1B is leap indicator 0, version 3, client mode.
  EXPECT_EQ(request[0], 0x1B);
}

TEST(SntpClientTest, InvalidAnswersSilenceAndBadNamesGiveNoTime) {
  // The first answer has leap indicator 3, the second stratum 0, and the third is only 20 bytes;
  // none gives a time.
  FakeSntpServer invalid([](int n, const Packet&) {
    return n == 1   ? Answer(At(2026, 1, 1), 3)
           : n == 2 ? Answer(At(2026, 1, 1), 0, 0)
                    : Packet(20, 0);
  });
  FakeSntpServer silent([](int, const Packet&) { return std::nullopt; });
  SntpClient client(kPatientMs);
  ASSERT_TRUE(client.Open());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(client.QueryUtc(invalid.Name()));
  // One request for each query: the client does not retry an invalid answer.
  EXPECT_EQ(invalid.Requests(), 3);
  // The short timeout keeps this query from waiting 10 seconds for a server that never replies.
  SntpClient quick(100);  // short timeout: the silent server never answers
  ASSERT_TRUE(quick.Open());
  EXPECT_FALSE(quick.QueryUtc(silent.Name()));
  // The client may give up before the server thread has recorded the request, so the count is
  // awaited.
  EXPECT_TRUE(silent.WaitForRequests(1));
  EXPECT_FALSE(client.QueryUtc("127.0.0.1:bad"));
}

// A reference clock whose NIST.ini lives in a temporary folder and whose
// local clock is a ManualClock; server times are taken as local times.
class ReferenceTimeTest : public ::testing::Test {
 protected:
  ReferenceTimeTest() { std::filesystem::create_directories(folder_); }
  // The form goes first, so no measurement still reads the folder while it is removed.
  ~ReferenceTimeTest() override {
    form_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Every background measurement thread must have ended before the next test starts.
  void TearDown() override { ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s)); }

  void WriteServers(const std::string& text) {
    // Overwrites the whole file each time.
    std::ofstream(std::filesystem::path(folder_) / "NIST.ini") << text;
  }
  static ReferenceTimeOptions Options(bool internet = true, std::uint32_t timeout_ms = kPatientMs) {
    ReferenceTimeOptions options;
    options.ReceiveTimeoutMs = timeout_ms;
    options.IsInternetConnected = [internet] { return internet; };
    // The identity conversion makes a server's UTC time count as local time, so offsets compare
    // directly with the ManualClock.
    options.UniversalToLocal = [](runtime::TDateTime utc) { return utc; };
    return options;
  }
  TNTPForm& Form(ReferenceTimeOptions options) {
    // Assigning form_ destroys any form from an earlier call in the same test.
    form_ = std::make_unique<TNTPForm>(folder_, clock_, std::move(options));
    return *form_;
  }
  TNTPForm& Form(bool internet = true, std::uint32_t timeout_ms = kPatientMs) {
    return Form(Options(internet, timeout_ms));
  }

  // The process id keeps test processes running in parallel from sharing a folder.
  const std::string folder_ =
      (std::filesystem::temp_directory_path() / ("ntp-" + std::to_string(::getpid()))).string();
  runtime::ManualClock clock_{5000, At(2026, 12, 12, 10)};
  std::unique_ptr<TNTPForm> form_;
};

TEST_F(ReferenceTimeTest, ServerListTakesTheTextBeforeTheFirstComma) {
  // CRLF endings are accepted, empty and blank lines are skipped, and everything from the first
  // comma on is dropped.
  WriteServers("127.0.0.1:12123, local test server\r\ntime.example\n\n  \nother.example,a,b\n");
  TNTPForm& form = Form();
  ASSERT_TRUE(form.LoadServerList());
  EXPECT_EQ(form.Servers(),
            (std::vector<std::string>{"127.0.0.1:12123", "time.example", "other.example"}));
  WriteServers("only.example\n");
  ASSERT_TRUE(form.LoadServerList());
  EXPECT_EQ(form.Servers(), std::vector<std::string>{"only.example"});  // replaced, not extended
  std::filesystem::remove(std::filesystem::path(folder_) / "NIST.ini");
  // A missing list fails, and so does an empty one.
  EXPECT_FALSE(form.LoadServerList());
  WriteServers("");
  EXPECT_FALSE(form.LoadServerList());
}

// A "NIST.ini" that is a FIFO would block the measuring thread in its open
// (and the exit after it); one past the size limit could be a link to a
// device that never ends. Both are refused at once, and the refusal is
// recorded; the measurement then ends on its own without a server.
TEST_F(ReferenceTimeTest, AServerListThatIsAFifoOrTooLargeIsRefusedAtOnce) {
  const std::filesystem::path list = std::filesystem::path(folder_) / "NIST.ini";
  std::vector<std::string> recorded;
  base::Mutex recorded_lock;
  struct SinkScope {
    // Installs the recording sink and puts the previous one back on scope exit, even when an
    // ASSERT leaves the test early.
    explicit SinkScope(base::FailureSink sink) : saved(base::SetFailureSink(std::move(sink))) {}
    ~SinkScope() { base::SetFailureSink(saved); }
    base::FailureSink saved;
  } sink([&](std::string_view place, std::string_view message) {
    // The failure may be reported from the measurement thread, so the recorded list is guarded.
    base::MutexLock hold(recorded_lock);
    recorded.push_back(std::string(place) + ": " + std::string(message));
  });
  const struct {
    const char* what;
    void (*make)(const std::filesystem::path& file);
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "is not a regular file"},
      {"a file past the limit",
       [](const std::filesystem::path& f) {
         std::ofstream(f) << "127.0.0.1:12123\n";
         // The content stays a valid list; only the size, one byte past the limit, is meant to
         // refuse it.
         std::filesystem::resize_file(f, kMaxServerListBytes + 1);
       },
       "is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    // Removes the previous case's file first, since mkfifo fails on an existing path.
    std::filesystem::remove(list);
    c.make(list);
    {
      base::MutexLock hold(recorded_lock);
      // Cleared so that front() belongs to this case.
      recorded.clear();
    }
    TNTPForm& form = Form();
    EXPECT_FALSE(form.LoadServerList()) << c.what;
    EXPECT_TRUE(form.Servers().empty()) << c.what;
    // Started even though the list was refused: the thread must end on its own without any server.
    form.StartReferenceTime();
    EXPECT_TRUE(runtime::TasThread::WaitForLiveThreads(10s)) << c.what << " held the thread";
    EXPECT_FALSE(form.HasReferenceOffset());
    base::MutexLock hold(recorded_lock);
    ASSERT_FALSE(recorded.empty()) << c.what;
    // The refusal message names the place, the full path and the reason.
    EXPECT_EQ(recorded.front(), "reference time server list: " + list.string() + " " + c.reason);
  }
}

TEST_F(ReferenceTimeTest, AveragesServersCarriedForwardByTheirAge) {
  // The first server is asked at tick t and answers 10:00:00.000; the second
  // is asked at t + 100 ms and answers 10:00:00.200; the average is taken at
  // t + 300 ms: ((0.300 + 0.200) s + both times) / 2 = 10:00:00.350.
  FakeSntpServer first([&](int, const Packet&) {
    // Advancing inside the reply moves the clock while the query is in flight, like real network
    // time.
    clock_.Advance(100);
    return Answer(At(2026, 12, 12, 10, 0, 0, 0));
  });
  FakeSntpServer second([&](int, const Packet&) {
    clock_.Advance(200);
    return Answer(At(2026, 12, 12, 10, 0, 0, 200));
  });
  // Stratum 16 makes this answer invalid, so it is left out of the average.
  FakeSntpServer invalid([&](int, const Packet&) { return Answer(At(2026, 1, 1), 0, 16); });
  WriteServers(first.Name() + "\n" + invalid.Name() + "\n" + second.Name() + "\n");
  TNTPForm& form = Form();
  const runtime::TDateTime result = form.QueryReferenceTime();
  EXPECT_NEAR(result, At(2026, 12, 12, 10, 0, 0, 350), kOneMs / 10);
  // One flag for each server, in list order.
  EXPECT_EQ(form.Answered(), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(form.Active());  // opened for the query and closed again
}

TEST_F(ReferenceTimeTest, SlowComputerClockIsCorrectedByTheMeasurement) {
  // The computer's clock is 90 seconds slow: the server says 10:01:30.
  FakeSntpServer server([&](int, const Packet&) { return Answer(At(2026, 12, 12, 10, 1, 30)); });
  WriteServers(server.Name() + "\n");
  TNTPForm& form = Form();
  // Before any measurement, reference time is the local clock itself.
  EXPECT_EQ(form.ReferenceNow(), clock_.Now());
  form.StartReferenceTime();
  ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  ASSERT_TRUE(form.HasReferenceOffset());
  EXPECT_EQ(server.Requests(), 1);
  // The offset is in days: 90 seconds is 90/86400.
  EXPECT_NEAR(form.ReferenceOffset(), 90.0 / 86400.0, kOneMs);
  clock_.Advance(60000);
  // The offset carries forward: one minute later the local 10:01:00 plus 90 seconds reads
  // 10:02:30.
  EXPECT_NEAR(form.ReferenceNow(), At(2026, 12, 12, 10, 2, 30), kOneMs);
}

TEST_F(ReferenceTimeTest, ThirdRefreshSucceedsAndEveryServerIsAskedOncePerRefresh) {
  FakeSntpServer late([&](int n, const Packet&) {
    // Leap indicator 3 makes the first two answers invalid; the third is valid and one hour ahead.
    return n < 3 ? Answer(At(2026, 12, 12, 11), 3) : Answer(At(2026, 12, 12, 11));
  });
  FakeSntpServer never([&](int, const Packet&) { return Answer(At(2026, 12, 12, 11), 0, 0); });
  WriteServers(never.Name() + "\n" + late.Name() + "\n");
  TNTPForm& form = Form();
  form.StartReferenceTime();
  ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  ASSERT_TRUE(form.HasReferenceOffset());
  // 11:00 against the local 10:00 is one hour, 1/24 of a day.
  EXPECT_NEAR(form.ReferenceOffset(), 1.0 / 24.0, kOneMs);
  EXPECT_EQ(late.Requests(), 3);
  // Both servers have three requests, so each refresh asked every server exactly once, the invalid
  // one included.
  EXPECT_EQ(never.Requests(), 3);
}

TEST_F(ReferenceTimeTest, NoValidAnswerInSixRefreshesLeavesTheLocalClock) {
  FakeSntpServer never([&](int, const Packet&) { return Answer(0); });
  WriteServers(never.Name() + "\n");
  TNTPForm& form = Form();
  form.StartReferenceTime();
  ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  // A measurement gives up after six refreshes that all fail.
  EXPECT_EQ(never.Requests(), 6);
  EXPECT_FALSE(form.HasReferenceOffset());
  // With no offset found, reference time stays the local clock.
  EXPECT_EQ(form.ReferenceNow(), clock_.Now());
}

TEST_F(ReferenceTimeTest, WithoutInternetNothingIsAsked) {
  FakeSntpServer server([&](int, const Packet&) { return Answer(At(2026, 12, 12, 11)); });
  WriteServers(server.Name() + "\n");
  TNTPForm& form = Form(/*internet=*/false);
  form.StartReferenceTime();
  ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  // When the internet check reports no connection, not even one request is sent.
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_FALSE(form.HasReferenceOffset());
}

TEST_F(ReferenceTimeTest, SilentServerIsLeftOutAndNoListMeansNoMeasurement) {
  FakeSntpServer silent([](int, const Packet&) { return std::nullopt; });
  WriteServers(silent.Name() + "\n");
  TNTPForm& form = Form(true, 50);
  // The option's timeout reaches the form's client.
  EXPECT_EQ(form.IdSNTP1().ReceiveTimeoutMs(), 50u);
  // Runs one refresh on the calling thread, so its results are visible right after.
  form.RefreshReferenceOffset();
  EXPECT_TRUE(silent.WaitForRequests(1));
  EXPECT_EQ(form.Answered(), std::vector<bool>{false});
  EXPECT_FALSE(form.HasReferenceOffset());
  // The client is closed again after the refresh, even when nothing answered.
  EXPECT_FALSE(form.Active());

  std::filesystem::remove(std::filesystem::path(folder_) / "NIST.ini");
  form.RefreshReferenceOffset();
  // Without a list, QueryReferenceTime has no server to ask and returns 0.
  EXPECT_EQ(form.QueryReferenceTime(), 0);
  EXPECT_FALSE(form.HasReferenceOffset());
}

TEST_F(ReferenceTimeTest, OnlyTheFirstStartRequestMeasures) {
  // One measurement against this server is six refreshes of one request.
  FakeSntpServer never([](int, const Packet&) { return Answer(0); });
  WriteServers(never.Name() + "\n");
  Gate internet_check;  // holds the first measurement before its first query
  ReferenceTimeOptions options = Options();
  // The internet check is the measurement's first step, so each arrival at the gate marks one
  // measurement that actually started.
  options.IsInternetConnected = [&internet_check] {
    internet_check.Pass();
    return true;
  };
  TNTPForm& form = Form(options);
  form.StartReferenceTime();
  ASSERT_TRUE(internet_check.WaitForArrivals(1));
  // This start comes while the first measurement is held at the gate and must be ignored.
  form.StartReferenceTime();  // while the first one runs
  internet_check.Open();
  ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  // A start after the measurement ended is ignored as well: only the first start ever measures.
  form.StartReferenceTime();  // after it ended
  ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  EXPECT_EQ(internet_check.Arrivals(), 1);
  // Six requests are exactly one measurement of six refreshes.
  EXPECT_EQ(never.Requests(), 6);
}

TEST_F(ReferenceTimeTest, DestructionDoesNotWaitForANameLookupThatHangs) {
  // The lookup returns only when the test lets it, after the form and its
  // clock are gone; from then on the measurement must touch neither.
  Gate lookup;
  // The clock is on the heap so the test can destroy it right after the form.
  auto clock = std::make_unique<runtime::ManualClock>(5000, At(2026, 12, 12, 10));
  WriteServers("time.test\n");
  ReferenceTimeOptions options = Options();
  // Name resolution blocks in the gate and then returns no endpoints.
  options.Resolve = [&lookup](const std::string&, std::uint16_t) {
    lookup.Pass();
    return std::vector<SntpEndpoint>{};
  };
  options.StopWaitMs = 50;
  auto form = std::make_unique<TNTPForm>(folder_, *clock, options);
  form->StartReferenceTime();
  ASSERT_TRUE(lookup.WaitForArrivals(1));

  // Destroying on another thread lets the test notice a destructor that hangs instead of hanging
  // itself.
  auto destroyed = std::async(std::launch::async, [&form] { form.reset(); });
  const bool returned = destroyed.wait_for(10s) == std::future_status::ready;
  // The clock is freed only if the form is gone; otherwise the form could still read it.
  if (returned) clock.reset();
  // The gate opens in either case so the measurement thread can finish and the future can
  // complete.
  lookup.Open();
  destroyed.wait();
  EXPECT_TRUE(returned) << "the destructor waited for the name lookup";
  ASSERT_TRUE(runtime::TasThread::WaitForLiveThreads(10s));
  // An empty lookup result and the stop mean no further lookup was made.
  EXPECT_EQ(lookup.Arrivals(), 1);  // the stopped measurement asked no further server
}

TEST(DefaultRouteTest, ReadsTheRoutingTables) {
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string v4_default =
      header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string v4_local =
      header + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  const std::string v6_default =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";
  const std::string v6_reject =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
  // A v4 row whose destination and mask are zero counts as a default route, and a row for a single
  // subnet does not. Of the two v6 rows, the one on lo does not count. Tables that hold only a
  // header, or nothing, mean no route.
  EXPECT_TRUE(HasDefaultRoute(v4_default, ""));
  EXPECT_FALSE(HasDefaultRoute(v4_local, ""));
  EXPECT_TRUE(HasDefaultRoute(header, v6_default));
  EXPECT_FALSE(HasDefaultRoute(header, v6_reject));
  EXPECT_FALSE(HasDefaultRoute("", ""));
}

}  // namespace
}  // namespace timeutil

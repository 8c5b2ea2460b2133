// Streaming through the real program: StartStreaming makes the delivery
// threads, each with an instance of the host's component of its own, and the
// marker record reaches the host through the quote thread; StopStreaming
// releases every instance, and a new start sends the marker again.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <string>

#include "server_fixture.h"

namespace e2e {
namespace {

constexpr const char* kMarker = "deliver DeliverQuote(\"##MBT##\", [17], [-1";

int CountLines(HostThread& host, const std::string& text) {
  int count = 0;
  for (const std::string& line : host.Lines()) count += line.find(text) != std::string::npos;
  return count;
}

class StreamingTest : public ServerTest {};

TEST_F(StreamingTest, StartSendsTheMarkerThroughTheThreadsOwnInstancesAndStopReleasesThem) {
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const QString instance = CreateInstance();

  // A start before the server has initialised does nothing: ask until it takes.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        EXPECT_EQ(Member(instance, "StartStreaming").type(), QDBusMessage::ReplyMessage);
        return host.WaitForLine(kMarker, std::chrono::seconds(1));
      },
      kLimit))
      << server->Output();
  // The stream instance and one per delivery thread (quotes, depth, history).
  ASSERT_TRUE(
      testsupport::WaitUntil([&] { return CountLines(host, "created Instance") >= 4; }, kLimit));
  const int created = CountLines(host, "created Instance");

  ASSERT_EQ(Member(instance, "StopStreaming").type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return CountLines(host, "released Instance") == created; }, kLimit))
      << "every instance is released once its thread ends";

  ASSERT_EQ(Member(instance, "StartStreaming").type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return CountLines(host, kMarker) == 2; }, kLimit));
  EXPECT_EQ(CountLines(host, kMarker), 2);
}

}  // namespace
}  // namespace e2e

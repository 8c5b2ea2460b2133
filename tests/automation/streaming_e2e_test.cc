// Streaming through the real program: StartStreaming makes the delivery
// threads, each with an instance of the host's component of its own, and the
// marker record reaches the host through the quote thread; StopStreaming
// releases every instance, and a new start sends the marker again. A host
// that subscribes symbols receives their information, quotes (with prices
// set through the simulator's control interface) and depth, until it deletes
// them or stops streaming.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <string>

#include "controller/settings_file.h"
#include "server/settings.h"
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

TEST_F(StreamingTest, AHostReceivesQuotesAndDepthOfItsSymbolsUntilItDeletesThemOrStops) {
  StoreDemoCredentials();
  HostThread host(env_.address());
  ASSERT_TRUE(host.StartAndPublish());
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const QString instance = CreateInstance();
  ASSERT_TRUE(WaitConnected(instance)) << server->Output();
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        EXPECT_EQ(Member(instance, "StartStreaming").type(), QDBusMessage::ReplyMessage);
        return host.WaitForLine(kMarker, std::chrono::seconds(1));
      },
      kLimit));

  // The symbol's information, then its quotes; a price set at the broker
  // (on its tick grid) arrives as bid, bid size, ask and ask size.
  ASSERT_EQ(Member(instance, "AddSymbol", {Wrap(QStringLiteral("ibm"))}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host.WaitForLine("\"IBM\", [0, 40, 19, 17, 21, 43]", kLimit)) << server->Output();
  ASSERT_EQ(Simulator("SetUpdateRate", {QStringLiteral("IBM"), 0.0}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Simulator("SetPrices", {QStringLiteral("IBM"), 87.21, 87.43, 0.0, 1234, 4321}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host.WaitForLine("\"IBM\", [0, 1, 2, 3, 4, 5, 6, 11, 13, 12, 14]", kLimit));
  EXPECT_TRUE(host.WaitForLine("87.21, 1234, 87.43, 4321]", kLimit));

  // Depth of a second symbol.
  ASSERT_EQ(Member(instance, "AddDepthSymbol", {Wrap(QStringLiteral("MSFT"))}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host.WaitForLine("deliver DeliverDepth", kLimit));
  EXPECT_TRUE(host.WaitForLine("\"MSFT\", [0, 11, 13, 41, 42]", kLimit));

  // Deleted: a new IBM price goes nowhere. MSFT's next price, set after it,
  // shows that the server has passed that point.
  ASSERT_EQ(Member(instance, "DeleteSymbol", {Wrap(QStringLiteral("IBM"))}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Simulator("SetPrices", {QStringLiteral("IBM"), 88.21, 88.43, 0.0, 1111, 2222}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Simulator("SetUpdateRate", {QStringLiteral("MSFT"), 0.0}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Simulator("SetPrices", {QStringLiteral("MSFT"), 301.27, 301.53, 0.0, 555, 666}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host.WaitForLine("301.27, 555, 301.53, 666]", kLimit));
  EXPECT_EQ(CountLines(host, "88.21"), 0);

  // Stopped: every symbol is unsubscribed; after a new start only the marker
  // comes.
  // (The start above may have been asked more than once, each sending a marker.)
  const int markers = CountLines(host, kMarker);
  ASSERT_EQ(Member(instance, "StopStreaming").type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(Simulator("SetPrices", {QStringLiteral("MSFT"), 302.27, 302.53, 0.0, 777, 888}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Member(instance, "StartStreaming").type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(
      testsupport::WaitUntil([&] { return CountLines(host, kMarker) == markers + 1; }, kLimit));
  ASSERT_EQ(Simulator("SetPrices", {QStringLiteral("MSFT"), 303.27, 303.53, 0.0, 777, 888}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Member(instance, "AddSymbol", {Wrap(QStringLiteral("GE"))}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(host.WaitForLine("\"GE\", [0, 40, 19, 17, 21, 43]", kLimit));
  EXPECT_EQ(CountLines(host, "302.27"), 0);
  EXPECT_EQ(CountLines(host, "303.27"), 0);
}

}  // namespace
}  // namespace e2e

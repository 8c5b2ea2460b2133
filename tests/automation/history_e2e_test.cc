// History through the real program: a host asks for a year of daily bars, a
// day of minute bars and a day of ticks (raised through the simulator's
// control object to more than one chunk), and its callback component
// receives each answer, the last with MoreData 0; a symbol the host sends as
// an array runs as the empty symbol and ends with an empty final answer.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <cmath>
#include <string>

#include "controller/settings_file.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "server/settings.h"
#include "server_fixture.h"

namespace e2e {
namespace {

// The last weekday before today: the simulated brokerage's past has data
// on weekdays only.
double LastWeekday() {
  double day = std::floor(runtime::SystemClock::Instance().Now()) - 1;
  while (runtime::DayOfWeek(day) == 1 || runtime::DayOfWeek(day) == 7) day -= 1;
  return day;
}

// The host's lines of DeliverHistory calls for `tag`, without the notices
// of a request still waiting.
std::vector<std::string> Answers(HostThread& host, int tag) {
  std::vector<std::string> out;
  const std::string prefix = "deliver DeliverHistory(" + std::to_string(tag) + ", ";
  const std::string notice = prefix + "empty, empty, 0, 1)";
  for (const std::string& line : host.Lines()) {
    if (line.rfind(prefix, 0) == 0 && line != notice) out.push_back(line);
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class HistoryE2eTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_TRUE(host_.StartAndPublish());
    StoreDemoCredentials();
    server_ = StartServer();
    ASSERT_TRUE(WaitServing(*server_)) << server_->Output();
    instance_ = CreateInstance();
    ASSERT_FALSE(instance_.isEmpty());
    ASSERT_TRUE(WaitConnected(instance_)) << server_->Output();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
          EXPECT_EQ(Member(instance_, "StartStreaming").type(), QDBusMessage::ReplyMessage);
          return host_.WaitForLine("##MBT##", std::chrono::seconds(1));
        },
        kLimit));
  }

  QDBusMessage RequestHistory(const QVariant& symbol, int kind, double date, int tag) {
    return Member(instance_, "RequestHistory", {Wrap(symbol), kind, date, tag});
  }

  HostThread host_{env_.address()};
  std::unique_ptr<testsupport::ChildProcess> server_;
  QString instance_;
};

TEST_F(HistoryE2eTest, EachKindEndsWithItsFinalAnswerAtTheHost) {
  const double day = LastWeekday();
  ASSERT_EQ(Simulator("SetHistoryTicksPerDay", {30000}).type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(RequestHistory(QStringLiteral("IBM"), 0, day, 31).type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(RequestHistory(QStringLiteral("IBM"), 1, day, 32).type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(RequestHistory(QStringLiteral("IBM"), 3, day, 33).type(), QDBusMessage::ReplyMessage);
  const auto final_answer = [&](int tag) {
    const auto answers = Answers(host_, tag);
    return !answers.empty() && EndsWith(answers.back(), ", 0)");
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return final_answer(33); }, std::chrono::seconds(60)))
      << server_->Output();

  const auto daily = Answers(host_, 31);
  ASSERT_EQ(daily.size(), 1u);
  EXPECT_EQ(daily[0].rfind("deliver DeliverHistory(31, [0, 1, 2, 3, 4, 6, 8], [[", 0), 0u);
  const auto minute = Answers(host_, 32);
  ASSERT_EQ(minute.size(), 1u);
  EXPECT_EQ(minute[0].rfind("deliver DeliverHistory(32, [0, 1, 2, 3, 4, 6], [[", 0), 0u);
  // A day of 30,000 ticks: a full chunk with more to come, then the rest.
  const auto ticks = Answers(host_, 33);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].rfind("deliver DeliverHistory(33, [0, 15, 16, 28], [[", 0), 0u);
  EXPECT_TRUE(EndsWith(ticks[0], ", 1)"));
  EXPECT_FALSE(EndsWith(ticks[1], ", 0, 0)")) << "the last chunk carries the rest";
}

TEST_F(HistoryE2eTest, AnArraySymbolRunsAsTheEmptySymbol) {
  const QDBusMessage reply =
      RequestHistory(QStringList{QStringLiteral("IBM")}, 1, LastWeekday(), 40);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  ASSERT_TRUE(host_.WaitForLine("deliver DeliverHistory(40, empty, empty, 0, 0)"))
      << server_->Output();
  // The broker knows no empty symbol: it answers with an error event.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return server_->Output().find("log: hist request 40 error") != std::string::npos; }));
}

}  // namespace
}  // namespace e2e

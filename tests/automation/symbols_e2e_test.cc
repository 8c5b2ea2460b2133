// Symbols as a host meets them: Symbol2LCSymbol over the bus with text,
// number and array variants, the symbol files of the program's folder or of
// the home folder, and the symbol lookup page in the runtime folder.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <fstream>
#include <string>

#include "protocol/dbus/dbus_variant.h"
#include "server_fixture.h"

namespace e2e {
namespace {

class SymbolsE2eTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    protocol::RegisterDBusVariantTypes();
  }

  // The reply to Symbol2LCSymbol(value): its text, or why there is none.
  std::string HostSymbol(const QString& instance, const QVariant& value) {
    const QDBusMessage reply = Member(instance, "Symbol2LCSymbol", {Wrap(value)});
    if (reply.type() != QDBusMessage::ReplyMessage) {
      return "error " + reply.errorMessage().toStdString();
    }
    const QVariant result = reply.arguments().value(0).value<QDBusVariant>().variant();
    if (result.metaType() != QMetaType::fromType<QString>()) {
      return std::string("not text: ") + result.typeName();
    }
    return result.toString().toStdString();
  }
};

TEST_F(SymbolsE2eTest, Symbol2LCSymbolAnswersEveryVariantWithTheProgramsSymbolFiles) {
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const QString instance = CreateInstance();
  ASSERT_FALSE(instance.isEmpty());

  EXPECT_EQ(HostSymbol(instance, QStringLiteral("/esh27")), "ES27H");
  EXPECT_EQ(HostSymbol(instance, QStringLiteral("$indu")), "$DJI");  // the shipped translation
  EXPECT_EQ(HostSymbol(instance, QStringLiteral("EUR/USD")), "EFX:EURUSD");
  EXPECT_EQ(HostSymbol(instance, QStringLiteral("ibm")), "IBM");
  EXPECT_EQ(HostSymbol(instance, QStringLiteral("/ES")), "");
  EXPECT_EQ(HostSymbol(instance, QVariant(5)), "5");
  EXPECT_EQ(HostSymbol(instance, QVariant::fromValue(QList<int>{1, 2})), "");
  EXPECT_EQ(HostSymbol(instance, QVariant::fromValue(QStringList{QStringLiteral("IBM")})), "");
  EXPECT_EQ(HostSymbol(instance, QVariant::fromValue(QVariantList())), "");  // the empty variant
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(Connected(instance), false);  // the server answers on

  // The lookup page lists the simulated brokerage's symbols with their host forms.
  const std::string page = ReadFile(env_.root() / "run" / "Orderserver-lookupcompany.html");
  EXPECT_NE(page.find("<td>/ESH27</td><td>ES27H</td><td>Future</td><td>0.25</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<td>$INDU</td><td>$DJI</td>"), std::string::npos);
  EXPECT_NE(page.find("S&amp;P 500 Index"), std::string::npos);

  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

TEST_F(SymbolsE2eTest, SymbolFilesInTheHomeFolderReplaceThoseOfTheProgram) {
  std::filesystem::create_directories(env_.home());
  std::ofstream(env_.home() / "futureroot.ini") << "ES,XS\n";
  std::ofstream(env_.home() / "translation.ini") << "$SPX,$HOMESPX\n";
  auto server = StartServer();
  ASSERT_TRUE(WaitServing(*server)) << server->Output();
  const QString instance = CreateInstance();
  ASSERT_FALSE(instance.isEmpty());

  EXPECT_EQ(HostSymbol(instance, QStringLiteral("/ESH27")), "XS27H");
  EXPECT_EQ(HostSymbol(instance, QStringLiteral("$SPX")), "$HOMESPX");
  EXPECT_EQ(HostSymbol(instance, QStringLiteral("$INDU")), "$INDU");  // not the program's file

  EXPECT_EQ(PostToWindow(4045).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->Wait(kLimit), 0);
}

}  // namespace
}  // namespace e2e

/*
 * Checks how the addresses of the update and cloud servers are validated, applied, saved and tried
 * out. Validation is tested alone on typed text, and the rest goes through the application's
 * settings object over a fake network and clock. Applied values are followed from the settings
 * into the session, the saved config.ini and the next connection made. The connection test reports
 * through a callback, which here collects the answers for counting.
 */
#include <gtest/gtest.h>

#include "ConfigLang.h"
#include "CoreFixture.h"
#include "net/ConnectionTest.h"

using namespace qx;

TEST(ServerAddress, HostAndPortAreCheckedAsTyped) {
  using P = net::AddressProblem;
  // Spaces around either field are dropped, but one inside a host makes it invalid. 99999999999
  // does not fit a 32-bit integer and must be refused, not wrapped into range. A refusal of host
  // or port leaves the port at 0.
  const struct {
    const char* host;
    const char* port;
    P expected;
    int port_taken;
  } cases[] = {
      {"updates.example.org", "10500", P::None, 10500},
      {"  10.0.0.7 ", " 1 ", P::None, 1},
      {"fe80::1", "65535", P::None, 65535},
      {"localhost", "80", P::None, 80},
      {"", "10500", P::HostEmpty, 0},
      {"   ", "10500", P::HostEmpty, 0},
      {"updates example", "10500", P::HostInvalid, 0},
      {"-bad.example", "10500", P::HostInvalid, 0},
      {"bad-.example", "10500", P::HostInvalid, 0},
      {"a..b", "10500", P::HostInvalid, 0},
      {"host.example.", "10500", P::HostInvalid, 0},
      {"http://host", "10500", P::HostInvalid, 0},
      {"host", "0", P::PortInvalid, 0},
      {"host", "65536", P::PortInvalid, 0},
      {"host", "99999999999", P::PortInvalid, 0},
      {"host", "-1", P::PortInvalid, 0},
      {"host", "80a", P::PortInvalid, 0},
      {"host", "", P::PortInvalid, 0},
  };
  for (const auto& c : cases) {
    int port = 0;
    EXPECT_EQ(net::checkServerAddress(c.host, c.port, port), c.expected) << c.host << ":" << c.port;
    EXPECT_EQ(port, c.port_taken) << c.host << ":" << c.port;
  }
}

namespace {

struct ServersFixture : test::CoreFixture {
  app::ServerSettings& servers = app.serverSettings;
  ServersFixture() {
    useConfigLanguage();
    // The file has to exist before FormShow, which loads the settings from it. It names no cloud
    // server, so the fallback to the update server can be seen.
    t.dir.write("config.ini", "[Settings]\r\nLanguage=english\r\n[Address]\r\nUpdServer=old.example\r\n");
    app.mainWindow.FormShow();
  }
};

}  // namespace

// The cloud follows the update server until it is given a host of its own; taken addresses
// are used at once and kept in config.ini, other keys as they were.
TEST_F(ServersFixture, TakenAddressesAreUsedAndKeptAndBadOnesRefused) {
  EXPECT_EQ(servers.update().host, "old.example");
  EXPECT_EQ(servers.cloud().host, "old.example");
  EXPECT_EQ(servers.cloud().port, "10890");

  // Port 0 spoils only the update address, yet nothing is taken over. A non-empty result is the
  // text of the refusal; an empty one means success.
  EXPECT_FALSE(servers.apply({"new.example", "0"}, {"cloud.example", "10890"}).empty());
  EXPECT_EQ(app.session.update_host, "old.example");

  EXPECT_EQ(servers.apply({" new.example ", "10600"}, {"cloud.example", "10900"}), "");
  EXPECT_EQ(app.session.update_host, "new.example");
  EXPECT_EQ(app.session.update_port, 10600);
  const std::string ini = t.dir.read("config.ini");
  EXPECT_NE(ini.find("UpdServer=new.example"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ConfServer=cloud.example"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ConfPort=10900"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Language=english"), std::string::npos) << ini;

  // A download shows that the new cloud address is in use without a restart.
  app.form.edit("IMEICLOUD").setText("356938035643809");
  app.form.button("DownloadConfigButton").click();
  EXPECT_EQ(t.network.last().host, "cloud.example");
  EXPECT_EQ(t.network.last().port, 10900);
}

// The test connects, closes at once and says how it went; a bad address is said without a
// connection.
TEST_F(ServersFixture, TheConnectionTestSaysWhetherTheServerWasReached) {
  std::vector<std::pair<std::string, bool>> said;
  const auto record = [&said](const std::string& text, bool reached) { said.emplace_back(text, reached); };
  const auto before = t.network.clients.size();
  // An empty host is answered during the call itself, and the number of network clients stays the
  // same.
  servers.test({"", "1"}, record);
  EXPECT_EQ(t.network.clients.size(), before);
  ASSERT_EQ(said.size(), 1U);
  EXPECT_FALSE(said.back().second);

  servers.test({"up.example", "10500"}, record);
  auto& reached = t.network.last();
  EXPECT_EQ(reached.host, "up.example");
  reached.accept();
  EXPECT_TRUE(reached.closed);
  EXPECT_TRUE(reached.writes.empty()) << "nothing is sent";
  ASSERT_EQ(said.size(), 2U);
  EXPECT_TRUE(said.back().second);

  servers.test({"up.example", "10500"}, record);
  // The network's own error text must reach the user within the message.
  t.network.last().fail(10061, "Connection refused");
  ASSERT_EQ(said.size(), 3U);
  EXPECT_NE(said.back().first.find("Connection refused"), std::string::npos) << said.back().first;

  servers.test({"up.example", "10500"}, record);
  // Here the peer neither accepts nor fails, so only the clock can end the attempt; the timeout
  // reports failure and closes the connection.
  t.clock.advance(net::ConnectionTest::kTimeoutMs);
  ASSERT_EQ(said.size(), 4U);
  EXPECT_FALSE(said.back().second);
  EXPECT_TRUE(t.network.last().closed);

  // While offline the answer comes at once, with no need to advance the clock.
  t.network.isOnline = false;
  servers.test({"up.example", "10500"}, record);
  ASSERT_EQ(said.size(), 5U);
  EXPECT_FALSE(said.back().second);
}

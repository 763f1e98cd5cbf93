// The window's network and database services, loaded from their module at the first use:
// a real server socket, a real client and a real SQLite file through the built module, and
// clear failures, with nothing crashing, when the module cannot be loaded.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <string>
#include <vector>

#include "QtCore.h"
#include "TempDir.h"
#include "qtplatform/NetworkModule.h"

using namespace qx;

namespace {

std::uint16_t freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

}  // namespace

TEST(NetworkModule, ServerClientAndStoreComeFromTheModule) {
  test::TempDir dir;
  // A missing first place is passed over for the next.
  qt::NetworkModule module({(dir.path() / "absent" / "qxconf-network").string(), QX_NETWORK_MODULE});

  qt::ModuleTcpServer server(module);
  std::vector<std::unique_ptr<platform::TcpConnection>> accepted;
  std::vector<std::uint8_t> received;
  // Set before the module is loaded: handed on when the server is made.
  server.setConnectionHandler([&](std::unique_ptr<platform::TcpConnection> c) {
    c->setDataHandler([&](std::span<const std::uint8_t> b) { received.insert(received.end(), b.begin(), b.end()); });
    accepted.push_back(std::move(c));
  });
  server.setListenAddress("127.0.0.1");
  const std::uint16_t port = freePort();
  ASSERT_TRUE(server.listen(port)) << module.error();
  EXPECT_TRUE(server.isListening());
  EXPECT_EQ(module.error(), "");

  qt::ModuleNetworkAccess access(module, false);
  EXPECT_TRUE(access.online());
  std::unique_ptr<platform::TcpClient> client = access.newClient();
  bool connected = false;
  client->setConnectedHandler([&] { connected = true; });
  client->connectTo("127.0.0.1", port);
  ASSERT_TRUE(test::runEventsUntil([&] { return connected && !accepted.empty(); }, 5000));
  EXPECT_EQ(client->write(std::vector<std::uint8_t>{7, 8, 9}), 3);
  ASSERT_TRUE(test::runEventsUntil([&] { return received.size() == 3; }, 5000));
  EXPECT_EQ(received, (std::vector<std::uint8_t>{7, 8, 9}));
  client->close();
  server.close();
  EXPECT_FALSE(server.isListening());

  const auto opened = qt::openStoreThrough(module, "sqlite:" + (dir.path() / "fleet.sqlite").string());
  ASSERT_NE(opened.store, nullptr) << opened.error;
  EXPECT_FALSE(opened.newerSchema);
  EXPECT_TRUE(opened.store->jobs(std::nullopt, std::nullopt).empty());
}

TEST(NetworkModule, WithoutTheModuleEveryServiceFailsWithTheReason) {
  test::TempDir dir;
  dir.write("not-a-module", "text");
  qt::NetworkModule module({(dir.path() / "absent").string(), (dir.path() / "not-a-module").string()});

  qt::ModuleTcpServer server(module);
  EXPECT_FALSE(server.listen(freePort()));
  EXPECT_FALSE(server.isListening());
  EXPECT_NE(module.error().find("the network module could not be loaded"), std::string::npos) << module.error();

  qt::ModuleNetworkAccess access(module);
  EXPECT_FALSE(access.online());
  auto client = access.newClient();
  std::vector<std::string> reasons;
  client->setErrorHandler([&](int, const std::string& reason) { reasons.push_back(reason); });
  client->connectTo("127.0.0.1", 1);
  // Told after the call, as a refused connection is, and once.
  EXPECT_TRUE(reasons.empty());
  ASSERT_TRUE(test::runEventsUntil([&] { return !reasons.empty(); }, 5000));
  test::runEventsFor(30);
  EXPECT_EQ(reasons, std::vector<std::string>{module.error()});
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(client->write(std::vector<std::uint8_t>{1}), -1);

  const auto opened = qt::openStoreThrough(module, "sqlite:" + (dir.path() / "fleet.sqlite").string());
  EXPECT_EQ(opened.store, nullptr);
  EXPECT_EQ(opened.error, module.error());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "fleet.sqlite"));
}

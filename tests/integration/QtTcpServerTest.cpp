// The remote configuration server's socket on loopback: a modem's connection is handed to
// the core with its IPv4 address, bytes go both ways, and its end is reported once.
#include <gtest/gtest.h>

#include <QTcpSocket>

#include <memory>
#include <vector>

#include "QtCore.h"
#include "qtplatform/QtTcpServer.h"

using namespace qx;

namespace {

// One accepted connection with what its handlers recorded: the bytes in arrival order, and one
// code per closed report, so that a repeated report shows as a second element.
struct Accepted {
  std::unique_ptr<platform::TcpConnection> connection;
  std::vector<std::uint8_t> received;
  std::vector<int> closedCodes;
};

// Members are destroyed in reverse order: the client first, then the accepted connections, and the
// server last.
struct QtTcpServerFixture : ::testing::Test {
  qt::QtTcpServer server;
  std::vector<std::unique_ptr<Accepted>> accepted;
  QTcpSocket client;

  void SetUp() override {
    server.setConnectionHandler([this](std::unique_ptr<platform::TcpConnection> c) {
      auto a = std::make_unique<Accepted>();
      // The handlers keep this raw pointer. It stays valid when the unique_ptr moves into the
      // vector and when the vector grows, because the record itself stays put on the heap.
      Accepted* raw = a.get();
      c->setDataHandler(
          [raw](std::span<const std::uint8_t> b) { raw->received.insert(raw->received.end(), b.begin(), b.end()); });
      c->setClosedHandler([raw](int code, const std::string&) { raw->closedCodes.push_back(code); });
      a->connection = std::move(c);
      accepted.push_back(std::move(a));
    });
    // Port 0 lets the system pick a free port, which serverPort() then gives to the client.
    ASSERT_TRUE(server.listen(0));
    ASSERT_TRUE(server.isListening());
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // The connection handler runs from the event loop, so the tests may use accepted[0] only after
    // this wait.
    ASSERT_TRUE(test::runEventsUntil([this] { return !accepted.empty(); }, 5000));
  }
};

}  // namespace

TEST_F(QtTcpServerFixture, BytesGoBothWaysAndThePeerIsDottedIpv4) {
  Accepted& a = *accepted[0];
  EXPECT_EQ(a.connection->peerAddress(), "127.0.0.1");
  // The length is explicit because the data holds zero bytes: read as a C string it would end
  // after 5 of the 8.
  const QByteArray sent("ZKV7\x02\x00\x55\x00", 8);
  client.write(sent.left(3));
  client.flush();
  // Waiting for the first 3 bytes before sending the other 5 makes them arrive in separate
  // deliveries, which the data handler must append.
  ASSERT_TRUE(test::runEventsUntil([&] { return a.received.size() == 3; }, 5000));
  client.write(sent.mid(3));
  ASSERT_TRUE(test::runEventsUntil([&] { return a.received.size() == 8; }, 5000));
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.end()), a.received);

  const std::vector<std::uint8_t> reply{1, 2, 3, 4};
  EXPECT_EQ(a.connection->write(reply), 4);
  ASSERT_TRUE(test::runEventsUntil([&] { return client.bytesAvailable() >= 4; }, 5000));
  EXPECT_EQ(client.readAll(), QByteArray("\x01\x02\x03\x04", 4));
}

TEST_F(QtTcpServerFixture, PeerClosingIsReportedOnceAsOrderly) {
  Accepted& a = *accepted[0];
  client.disconnectFromHost();
  ASSERT_TRUE(test::runEventsUntil([&] { return !a.closedCodes.empty(); }, 5000));
  // Gives a second report time to arrive before the codes are compared.
  test::runEventsFor(50);
  EXPECT_EQ(a.closedCodes, std::vector<int>{0});
}

TEST_F(QtTcpServerFixture, ClosingFromThisSideDropsThePeerWithoutReport) {
  Accepted& a = *accepted[0];
  a.connection->close();
  server.close();
  EXPECT_FALSE(server.isListening());
  ASSERT_TRUE(test::runEventsUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000));
  EXPECT_TRUE(a.closedCodes.empty());
  // The record still owns the connection after close(), so it can be called, and write() answers
  // -1 rather than a byte count.
  EXPECT_EQ(a.connection->write(std::vector<std::uint8_t>{1}), -1);
}

// qxctl's update and cloud commands end to end against the reference services of qxsim on
// loopback ports the system chooses: what each prints, how it exits, and what it leaves.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "base/FileRead.h"
#include "base/IniFile.h"
#include "config/BlockSeal.h"
#include "config/ConfigImage.h"
#include "config/FcgFile.h"
#include "sim/FirmwareFile.h"
#include "sim/ServicesServer.h"

using namespace qx;

namespace {

// A service that misbehaves as told: it takes one connection on a loopback port of the
// system's choosing, waits for the client's request, then sends its pieces with the pauses
// between them, and keeps the connection open until the client closes it.
class ScriptedServer {
 public:
  // One chunk of the reply. The pause comes before its bytes, so a list like {{"ab"}, {"cd", 150}}
  // sends "ab" at once and "cd" 150 ms later, which lets a test decide where the client's reads
  // are split.
  struct Piece {
    std::string bytes;
    int pauseBeforeMs = 0;
  };
  // Binds and listens before the thread starts, so address() is valid as soon as the object
  // exists, and a client that connects before accept() runs waits in the listen queue instead of
  // being refused.
  ScriptedServer(std::string request, std::vector<Piece> pieces)
      : m_request(std::move(request)), m_pieces(std::move(pieces)) {
    // Close-on-exec keeps the listening socket out of the qxctl process that the test starts while
    // this server is alive.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialising leaves sin_port at 0, which asks the kernel for a free port. getsockname()
    // below then reports which one it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, 1);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because serve() uses the listening socket that the lines above set up.
    m_thread = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down wakes a thread still blocked in accept(), so the join also
  // returns when no client ever came. Once a client is connected, the join waits until serve()
  // sees that connection end, so the qxctl run must be over before this object goes.
  ~ScriptedServer() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  QString address() const { return "127.0.0.1:" + QString::number(m_port); }

 private:
  // Runs on m_thread and handles a single connection, so every qxctl run against a scripted reply
  // needs a ScriptedServer of its own.
  void serve() {
    const int c = ::accept(m_fd, nullptr, nullptr);
    // Reached when the destructor shuts the socket down before any client has connected.
    if (c < 0) {
      return;
    }
    std::string seen;
    char buffer[4096];
    // TCP may deliver the request in several parts, so the search covers all that has arrived so
    // far and not just the latest read. Further bytes around m_request do no harm.
    while (seen.find(m_request) == std::string::npos) {
      const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
      // The client closed or the connection failed before the whole request was seen. No piece is
      // sent, and the test notices through qxctl's own result.
      if (n <= 0) {
        ::close(c);
        return;
      }
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    for (const auto& piece : m_pieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseBeforeMs));
      ::send(c, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
    }
    // Until the client has had its say and gone.
    while (::recv(c, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(c);
  }

  // Text that must appear somewhere in the client's bytes before the first piece is sent. It
  // doubles as a check of the request, since a client that asks for something else gets no reply.
  std::string m_request;
  std::vector<Piece> m_pieces;
  int m_fd = -1;
  int m_port = 0;
  std::thread m_thread;
};

// Result of one qxctl run. The streams are kept apart because the tests expect results on standard
// output and reasons for failure on standard error.
struct Finished {
  int exitCode = -1;
  std::string out;
  std::string err;
};

constexpr const char* kImei = "356938035643809";
// Highest build among the type 10 firmware files that the fixture writes, and so the name an
// update check for that type must offer.
constexpr const char* kNewest = "qxt402_fw5_2026_0002_01.bin";

// Every test gets a fresh directory: "files" is what the update service offers, "store" is where
// the cloud service keeps uploads, and "home" is given to qxctl as its home. Tests that use only a
// ScriptedServer never call serve().
struct ServicesFixture : ::testing::Test {
  test::TempDir dir;
  // Null until serve() is called. Declared after dir, so it is destroyed first, while the
  // directories it was given still exist.
  std::unique_ptr<sim::ServicesServer> server;

  ServicesFixture() {
    std::filesystem::create_directories(dir / "files");
    // One recipe is changed step by step, so each file keeps what was set before it: all three
    // have the image size of 6000, and only the last has hardware type 3.
    sim::FirmwareRecipe recipe;
    recipe.imageSize = 6000;
    recipe.build = {2026, 2, 1};
    write("files/" + std::string(kNewest), sim::makeFirmwareFile(recipe));
    recipe.build = {2026, 1, 1};
    write("files/qxt402_fw5_2026_0001_01.bin", sim::makeFirmwareFile(recipe));
    recipe.hardwareType = 3;
    // A higher build than either type 10 file has. A check for type 10 that ignored the hardware
    // type would offer this one and fail the test.
    recipe.build = {2026, 9, 1};
    write("files/qxt403_fw5_2026_0009_01.bin", sim::makeFirmwareFile(recipe));
    dir.write("files/QXKV_Config_v1.0.10.0.exe", "new");
    dir.write("files/QXKV_Config_v1.0.9.0.exe", "old");
    // A configuration the modem would take: both blocks carry their fixed bytes and CRC.
    config::ConfigImage image;
    config::sealBlock(image.block1, 1);
    config::sealBlock(image.block2, 2);
    const auto fcg = config::encodeFcg(image);
    dir.write("config.fcg", std::string(fcg.begin(), fcg.end()));
  }
  void TearDown() override {
    // Still null in tests that talk only to a ScriptedServer.
    if (server) {
      server->stop();
    }
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Overrides the ports and directories of the options passed in, so a test sets only the
  // behaviour it wants, such as silent or bytesPerSecond. Port 0 lets the system choose. Must run
  // before update() or cloud(), which read the ports from the running server.
  void serve(sim::ServicesOptions o = {}) {
    o.updatePort = 0;
    o.cloudPort = 0;
    o.filesDir = dir / "files";
    o.storeDir = dir / "store";
    server = std::make_unique<sim::ServicesServer>(o);
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
  }
  QString update() const { return "127.0.0.1:" + QString::number(server->updatePort()); }
  QString cloud() const { return "127.0.0.1:" + QString::number(server->cloudPort()); }
  QString path(const std::string& name) const { return QString::fromStdString((dir / name).string()); }

  // Runs the program to its end and collects its output. The two prepends put "--home <dir>/home"
  // ahead of the command, so a config.ini in that directory is the one a run sees.
  Finished qxctl(QStringList args) const {
    args.prepend(path("home"));
    args.prepend("--home");
    QProcess p;
    p.start(QXCTL_PATH, args);
    // The minute is only a guard against a hang. Tests of timeouts pass a much shorter --timeout
    // to qxctl itself.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
  }
  std::string read(const std::string& name) const { return dir.read(name); }
};

}  // namespace

TEST_F(ServicesFixture, UpdateCheck_NamesTheNewestFileAndWhetherItIsNewer) {
  serve();
  struct Case {
    QStringList args;
    std::string printed;
  } cases[] = {
      {{"--firmware", "--type", "10", "--current", "5.2026.0001.01", "--json"},
       std::string("{\"newer\":true,\"offered\":\"") + kNewest + "\"}\n"},
      {{"--firmware", "--type", "10", "--current", "5.2026.0002.01"}, std::string(kNewest) + " (not newer)\n"},
      // The last part must match the running firmware's.
      {{"--firmware", "--type", "10", "--current", "4.0001.0001.02"}, std::string(kNewest) + " (not newer)\n"},
      {{"--firmware", "--type", "3", "--current", "5.2026.0001.01"}, "qxt403_fw5_2026_0009_01.bin (newer)\n"},
      // The newest configurator by its numbers, then compared with this program's version.
      {{"--configurator", "--json"}, "{\"newer\":true,\"offered\":\"QXKV_Config_v1.0.10.0.exe\"}\n"},
  };
  // Prepending "check" and then "update" gives "update check ..." in front of the case's own
  // arguments. The loop takes a non-const reference because it edits them in place.
  for (auto& c : cases) {
    c.args.prepend("check");
    c.args.prepend("update");
    c.args << "--server" << update();
    const auto run = qxctl(c.args);
    EXPECT_EQ(run.exitCode, 0) << c.args.join(' ').toStdString() << run.err;
    EXPECT_EQ(run.out, c.printed) << c.args.join(' ').toStdString();
  }
}

// A service without a file answers a word of its own ("noconfigurator", "nofirmware"):
// no file is offered, and --json says so with null, never the word as a file name.
TEST_F(ServicesFixture, UpdateCheck_AServiceWithoutAFileOffersNone) {
  // Must come before serve(), so the service starts with no configurator to offer. The firmware
  // files stay, but none is for type 7, which the firmware cases ask for.
  std::filesystem::remove(dir / "files/QXKV_Config_v1.0.10.0.exe");
  std::filesystem::remove(dir / "files/QXKV_Config_v1.0.9.0.exe");
  serve();
  struct Case {
    QStringList args;
    std::string printed;
  } cases[] = {
      {{"--configurator", "--json"}, "{\"newer\":false,\"offered\":null}\n"},
      {{"--configurator"}, "no configurator offered (the service answered 'noconfigurator')\n"},
      {{"--firmware", "--type", "7", "--current", "5.2026.0001.01", "--json"}, "{\"newer\":false,\"offered\":null}\n"},
      {{"--firmware", "--type", "7", "--current", "5.2026.0001.01"},
       "no firmware offered (the service answered 'nofirmware')\n"},
  };
  for (auto& c : cases) {
    c.args = QStringList{"update", "check"} + c.args + QStringList{"--server", update()};
    const auto run = qxctl(c.args);
    // Having nothing to offer is a valid answer, so the exit code is still 0.
    EXPECT_EQ(run.exitCode, 0) << c.args.join(' ').toStdString() << run.err;
    EXPECT_EQ(run.out, c.printed) << c.args.join(' ').toStdString();
  }
}

TEST_F(ServicesFixture, UpdateGet_StoresTheOfferedFileWholeOrNothing) {
  serve();
  auto run = qxctl({"update", "get", kNewest, "-o", path("out"), "--server", update()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(read("out/" + std::string(kNewest)), read("files/" + std::string(kNewest)));
  // The recipe's image of 6000 bytes makes a file of 6512, and the size printed is that of the
  // whole file.
  EXPECT_EQ(run.out, (dir / "out" / kNewest).string() + ": 6512 bytes\n");

  // The second name is one string, joined from two adjacent literals. Followed as a path from the
  // served directory, it would reach a file that exists, yet it must be refused just like a name
  // that doesn't.
  for (const char* missing : {"nothing.bin",
                              "../files/"
                              "qxt402_fw5_2026_0002_01.bin"}) {
    run = qxctl({"update", "get", missing, "-o", path("none"), "--server", update()});
    EXPECT_EQ(run.exitCode, 1) << missing;
    EXPECT_NE(run.err.find("has no file"), std::string::npos) << run.err;
  }
  // Not even the output directory may appear when the service has no such file.
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST_F(ServicesFixture, Cloud_UploadThenDownloadGivesTheSameFileBack) {
  serve();
  auto run = qxctl({"cloud", "upload", path("config.fcg"), "--imei", kImei, "--server", cloud()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string("uploaded 1046 bytes for IMEI ") + kImei + "\n");
  // The service stores an upload under the IMEI, not under the name of the uploaded file.
  EXPECT_EQ(read("store/" + std::string(kImei) + ".fcg"), read("config.fcg"));

  run = qxctl({"cloud", "download", "--imei", kImei, "-o", path("back.fcg"), "--server", cloud()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(read("back.fcg"), read("config.fcg"));

  // "111" passes the key check and reaches the service, so the failure is exit code 1 with a
  // message, not the 2 given for a malformed key.
  run = qxctl({"cloud", "download", "--imei", "111", "-o", path("none.fcg"), "--server", cloud()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no configuration for IMEI 111"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "none.fcg"));
}

TEST_F(ServicesFixture, Cloud_RefusesWhatIsNoKeyOrNoConfigurationBeforeConnecting) {
  serve();
  // '#' separates the fields of a request such as "download#<imei>#", so it can't be part of a
  // key. The second key has 16 digits, one more than kImei, and the third is empty.
  for (const char* key : {"12#34", "3569380356438091", ""}) {
    const auto run = qxctl({"cloud", "upload", path("config.fcg"), "--imei", key, "--server", cloud()});
    EXPECT_EQ(run.exitCode, 2) << key;
  }
  dir.write("text.fcg", "not a configuration");
  const auto run = qxctl({"cloud", "upload", path("text.fcg"), "--imei", kImei, "--server", cloud()});
  // A bad file gives 1, while a bad key on the command line gives 2.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "store" / (std::string(kImei) + ".fcg")));
}

TEST_F(ServicesFixture, AddressesComeFromConfigIniWithoutServer) {
  serve();
  std::filesystem::create_directories(dir / "home");
  // One server name serves both commands, and the two ports tell the services apart. The ports are
  // known only after serve(), so the file can't be written earlier.
  dir.write("home/config.ini", "[Address]\r\nUpdServer=127.0.0.1\r\nUpdPort=" + std::to_string(server->updatePort()) +
                                   "\r\nConfPort=" + std::to_string(server->cloudPort()) + "\r\n");
  auto run = qxctl({"update", "check", "--firmware", "--type", "10", "--current", "5.2026.0001.01"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = qxctl({"cloud", "upload", path("config.fcg"), "--imei", kImei});
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(ServicesFixture, SilentServer_IsGivenUpAfterTheTimeoutAndLeavesNoFile) {
  sim::ServicesOptions o;
  o.silent = true;
  serve(o);
  auto run = qxctl({"update", "check", "--configurator", "--server", update(), "--timeout", "2"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.err.empty());
  run = qxctl({"update", "get", kNewest, "-o", path("out"), "--server", update(), "--timeout", "2"});
  EXPECT_EQ(run.exitCode, 1);
  run = qxctl({"cloud", "download", "--imei", kImei, "-o", path("back.fcg"), "--server", cloud(), "--timeout", "2"});
  EXPECT_EQ(run.exitCode, 1);
  // The directory named by -o must be absent too, not merely the file in it.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_FALSE(std::filesystem::exists(dir / "back.fcg"));
}

TEST_F(ServicesFixture, SlowServer_TheFileStillArrivesWhole) {
  sim::ServicesOptions o;
  // At this rate the 6512 bytes take about 1.6 seconds, so the client has to go on reading through
  // many small arrivals.
  o.bytesPerSecond = 4000;
  serve(o);
  const auto run = qxctl({"update", "get", kNewest, "-o", path("out"), "--server", update()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(read("out/" + std::string(kNewest)), read("files/" + std::string(kNewest)));
}

TEST_F(ServicesFixture, NoServer_SaysWhyAndFails) {
  serve();
  // Starting and then stopping the service yields a port on which nothing listens any more, so the
  // connection is refused at once and no timeout has to run out.
  const int port = server->updatePort();
  server->stop();
  const auto run = qxctl({"update", "check", "--configurator", "--server", "127.0.0.1:" + QString::number(port)});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("update server: error"), std::string::npos) << run.err;
}

// The update reply in two pieces is read whole, and the server's text reaches the terminal
// with its control characters escaped.
TEST_F(ServicesFixture, UpdateCheck_ReadsASplitReplyWholeAndPrintsItEscaped) {
  {
    // The 150 ms pause makes it very likely that the name arrives in two reads. A client that took
    // the first read as the reply would print only "qxt402_fw5_2026_".
    ScriptedServer scripted("Get_FW,type=10", {{"qxt402_fw5_2026_"}, {"0002_01.bin", 150}});
    const auto run = qxctl({"update", "check", "--firmware", "--type", "10", "--current", "5.2026.0001.01", "--server",
                            scripted.address()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kNewest) + " (newer)\n");
  }
  // The reply holds terminal sequences that would set the window title and clear the screen if
  // they were printed raw. Each ESC and BEL must come out as visible \x1B and \x07, with the
  // printable characters between them unchanged.
  ScriptedServer scripted("Get_CONFUPD:Wayfinder#", {{"\x1b]0;owned\x07\x1b[2JQXKV_v9.0.0.0.exe"}});
  const auto run = qxctl({"update", "check", "--configurator", "--server", scripted.address()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "\\x1B]0;owned\\x07\\x1B[2JQXKV_v9.0.0.0.exe (newer)\n");
}

// Bytes beyond the announced size fail the download also when they come a few milliseconds
// after the announced ones, in the pause before the file is stored.
TEST_F(ServicesFixture, UpdateGet_BytesBeyondTheAnnouncedSizeFailItWheneverTheyCome) {
  for (const int pauseMs : {0, 5, 40}) {
    SCOPED_TRACE(pauseMs);
    // The header announces 4 bytes, "abcd" fills that exactly, and "e" is the fifth. With pause 0
    // it may arrive together with the others, while 5 and 40 ms bring it after the announced size
    // has been reached.
    ScriptedServer scripted("GetFile=fw.bin#", {{"file#fw.bin#4#"}, {"abcd", 50}, {"e", pauseMs}});
    const auto run = qxctl({"update", "get", "fw.bin", "-o", path("out"), "--server", scripted.address()});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("more bytes than it announced"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "fw.bin"));
  }
}

// The file is stored under the name asked for, whatever the server's header names, and a
// file already there stays unless --force is given.
TEST_F(ServicesFixture, UpdateGet_StoresUnderTheAskedNameAndReplacesOnlyWithForce) {
  std::filesystem::create_directories(dir / "out");
  dir.write("out/important.bin", "keep");
  // Builds a new server for each call, since one ScriptedServer takes a single connection. If a
  // run ends without connecting, the destructor still releases the waiting thread.
  const auto get = [&](QStringList extra) {
    ScriptedServer scripted("GetFile=fw.bin#", {{"file#..\\important.bin#3#"}, {"new", 50}});
    return qxctl(QStringList{"update", "get", "fw.bin", "-o", path("out"), "--server", scripted.address()} + extra);
  };
  auto run = get({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(read("out/fw.bin"), "new");
  EXPECT_EQ(read("out/important.bin"), "keep");

  // Puts back content different from what the server sends, so that the next two runs show whether
  // the file was replaced.
  dir.write("out/fw.bin", "old");
  run = get({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("exists; --force replaces it"), std::string::npos) << run.err;
  EXPECT_EQ(read("out/fw.bin"), "old");
  run = get({"--force"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(read("out/fw.bin"), "new");
}

// What the cloud sends is checked as a configuration file before it is stored.
TEST_F(ServicesFixture, CloudDownload_StoresOnlyAWholeUndamagedConfiguration) {
  std::string damaged = read("config.fcg");
  // Flips a single bit inside block 1 and leaves the length as it was, so only the block's check
  // can tell the file from a good one. The cast is needed because ^ yields an int.
  damaged[config::kFcgHeaderSize + 3 + 100] = static_cast<char>(damaged[config::kFcgHeaderSize + 3 + 100] ^ 0x01);
  const std::pair<std::string, std::string> cases[] = {
      {std::string(2000, 'Q'), "not a configuration file"},
      {damaged, "block 1 fails its check"},
      {read("config.fcg").substr(0, 1044), "incomplete"},
  };
  // The size announced is that of the bytes really sent, so the transfer itself is complete in
  // each case and the refusal must come from the content. The last case is 1044 of the file's 1046
  // bytes.
  for (const auto& [bytes, said] : cases) {
    SCOPED_TRACE(said);
    ScriptedServer scripted("download#" + std::string(kImei) + "#",
                            {{"file#x.fcg#" + std::to_string(bytes.size()) + "#"}, {bytes, 50}});
    const auto run =
        qxctl({"cloud", "download", "--imei", kImei, "-o", path("back.fcg"), "--server", scripted.address()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "back.fcg"));
  }
}

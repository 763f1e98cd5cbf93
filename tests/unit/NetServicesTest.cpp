#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TempDir.h"
#include "base/FileRead.h"
#include "net/ConfigCloud.h"
#include "net/DownloadState.h"
#include "net/FileDownload.h"
#include "net/UpdateService.h"

using namespace qx;
using Outcome = net::DownloadResult::Outcome;
using CloudOutcome = net::CloudResult::Outcome;
using UpdateOutcome = net::UpdateResult::Outcome;

namespace {

// The three clients over a fake network and a clock driven by hand, with the results they
// reported.
struct Services : ::testing::Test {
  test::TempDir dir;
  test::FakeClock clock;
  test::FakeNetwork network;
  net::DownloadState state;
  net::UpdateService updates{&network, clock, clock};
  net::FileDownload files{&network, clock, clock, state};
  net::ConfigCloud cloud{&network, clock, clock, state};
  std::vector<net::UpdateResult> answers;
  std::vector<net::DownloadResult> downloads;
  std::vector<net::CloudResult> exchanges;
  std::vector<int> percents;

  Services() {
    updates.finished.connect([this](const net::UpdateResult& r) { answers.push_back(r); });
    files.finished.connect([this](const net::DownloadResult& r) { downloads.push_back(r); });
    files.progress.connect([this](int p) { percents.push_back(p); });
    cloud.finished.connect([this](const net::CloudResult& r) { exchanges.push_back(r); });
  }

  std::filesystem::path folder() const { return dir / "Downloads"; }
  // A download of NAME started and its connection up.
  test::FakeTcpClient& downloading(const std::string& name = "fw.bin") {
    EXPECT_TRUE(files.start("updates.example", 10500, name, folder()));
    auto& c = network.last();
    c.accept();
    return c;
  }
  // Files in the download folder (none while nothing was stored).
  std::vector<std::string> stored() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  static std::string read(const std::filesystem::path& p) {
    const auto f = base::readFileBytes(p, 1 << 20);
    return f.bytes;
  }
};

TEST_F(Services, FirmwareQuestion_AsksAfter100msAndComparesTheReply) {
  updates.GetFirmwareVersionFromServer("updates.example", 10500, 10, {3, 12, 3, 10});
  auto& c = network.last();
  EXPECT_EQ(c.host, "updates.example");
  EXPECT_EQ(c.port, 10500);
  c.accept();
  clock.advance(99);
  EXPECT_TRUE(c.writes.empty());
  clock.advance(1);
  EXPECT_EQ(c.written(), "Get_FW,type=10");
  EXPECT_EQ(updates.update_countdown(), 10);
  c.receive(std::string("image_fw3_0012_0004_10.bin\0junk", 31));
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].outcome, UpdateOutcome::Answered);
  EXPECT_EQ(answers[0].question, net::UpdateQuestion::Firmware);
  EXPECT_EQ(answers[0].reply, "image_fw3_0012_0004_10.bin");
  EXPECT_TRUE(answers[0].newer);
  EXPECT_TRUE(c.closed);
  EXPECT_EQ(updates.update_request(), net::UpdateQuestion::None);
}

TEST_F(Services, ConfiguratorQuestion_NeedsKVInTheReply) {
  for (const auto& [reply, newer] : {std::pair{"QXKV_v1.0.4.0.exe", true}, std::pair{"QX_v1.0.4.0.exe", false}}) {
    updates.GetConfiguratorVersionFromServer("localhost", 10500, "1.0.3.0");
    auto& c = network.last();
    c.accept();
    clock.advance(100);
    EXPECT_EQ(c.written(), "Get_CONFUPD:Wayfinder#");
    c.receive(reply);
    EXPECT_EQ(answers.back().newer, newer) << reply;
  }
}

TEST_F(Services, UpdateQuestion_UnansweredForTenTicksIsGivenUpSilently) {
  updates.GetFirmwareVersionFromServer("h", 10500, 10, {});
  auto& c = network.last();
  c.accept();
  clock.advance(100);
  for (int tick = 0; tick < 9; ++tick) {
    updates.countdownTick();
  }
  EXPECT_TRUE(answers.empty());
  updates.countdownTick();
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].outcome, UpdateOutcome::NoReply);
  EXPECT_TRUE(c.closed);
}

TEST_F(Services, UpdateQuestion_OfflineErrorAndANewerQuestion) {
  network.isOnline = false;
  updates.GetFirmwareVersionFromServer("h", 10500, 10, {});
  EXPECT_TRUE(network.clients.empty());
  EXPECT_EQ(answers.back().outcome, UpdateOutcome::Offline);

  network.isOnline = true;
  updates.GetFirmwareVersionFromServer("h", 10500, 10, {});
  network.last().fail(1000, "Connection refused");
  EXPECT_EQ(answers.back().outcome, UpdateOutcome::SocketError);
  EXPECT_EQ(answers.back().errorCode, 1000);

  // A question while another's connection is open: the old one is closed, the new one kept.
  answers.clear();
  updates.GetFirmwareVersionFromServer("h", 10500, 10, {});
  auto& first = network.last();
  updates.GetConfiguratorVersionFromServer("h", 10500, "1.0.0");
  auto& second = network.last();
  EXPECT_TRUE(first.closed);
  second.accept();
  clock.advance(100);
  EXPECT_EQ(second.written(), "Get_CONFUPD:Wayfinder#");
  EXPECT_TRUE(answers.empty());

  // A connection that never comes up is given up after the silence limit.
  updates.GetFirmwareVersionFromServer("h", 10500, 10, {});
  clock.advance(30'000);
  EXPECT_EQ(answers.back().outcome, UpdateOutcome::NotConnected);
}

TEST_F(Services, Download_ChunksMoveTheProgressAndTheFileIsStoredAfter100ms) {
  auto& c = downloading("qxt402_fw5_2026_0002_01.bin");
  EXPECT_EQ(c.written(), "GetFile=qxt402_fw5_2026_0002_01.bin#");
  c.receive("file#firmware\\2026\\qxt402_fw5_2026_0002_01.bin#16484#");
  EXPECT_EQ(state.download_mode(), 1);
  const std::string content(16484, 'x');
  c.receive(content.substr(0, 8192));
  c.receive(content.substr(8192, 8192));
  EXPECT_TRUE(downloads.empty());
  c.receive(content.substr(16384));
  EXPECT_EQ(percents, (std::vector<int>{49, 99, 100}));
  EXPECT_EQ(c.written(), "GetFile=qxt402_fw5_2026_0002_01.bin#EndTransfer");
  clock.advance(99);
  EXPECT_TRUE(stored().empty());
  clock.advance(1);
  ASSERT_EQ(downloads.size(), 1U);
  EXPECT_EQ(downloads[0].outcome, Outcome::Stored);
  EXPECT_EQ(downloads[0].path, folder() / "qxt402_fw5_2026_0002_01.bin");
  EXPECT_EQ(read(downloads[0].path), content);
  EXPECT_EQ(stored(), std::vector<std::string>{"qxt402_fw5_2026_0002_01.bin"});
  EXPECT_TRUE(c.closed);
  EXPECT_EQ(state.owner(), net::DownloadState::Owner::None);
}

TEST_F(Services, Download_BytesInTheHeadersReadAreTheFilesFirstBytes) {
  auto& c = downloading();
  c.receive(std::string("file#fw.bin#6#\0\1#23", 19));
  EXPECT_EQ(percents, std::vector<int>{83});
  c.receive("4");
  clock.advance(100);
  ASSERT_EQ(downloads.size(), 1U);
  EXPECT_EQ(read(downloads[0].path), std::string("\0\1#234", 6));
}

TEST_F(Services, Download_FileNotExistsOnlyExactly) {
  auto& c = downloading();
  c.receive("file not exists#");
  c.receive("something else");
  EXPECT_TRUE(downloads.empty());
  c.receive("file not exists");
  ASSERT_EQ(downloads.size(), 1U);
  EXPECT_EQ(downloads[0].outcome, Outcome::NotOnServer);
  EXPECT_TRUE(c.closed);
}

TEST_F(Services, Download_HostileHeadersStoreNothingAnywhere) {
  struct Case {
    std::string header;
    Outcome outcome;
  };
  const Case cases[] = {
      {"file#..#4#", Outcome::NameRefused},
      {"file#dir\\..#4#", Outcome::NameRefused},
      {"file#evil\\#4#", Outcome::NameRefused},
      {"file#C:#4#", Outcome::NameRefused},
      {"file#a:b#4#", Outcome::NameRefused},
      {"file#bell\a.bin#4#", Outcome::NameRefused},
      {"file#fw.bin#0#", Outcome::SizeRefused},
      {"file#fw.bin#-4#", Outcome::SizeRefused},
      {"file#fw.bin#67108865#", Outcome::SizeRefused},
      {"file#fw.bin#4x#", Outcome::SizeRefused},
      {"file#fw.bin#4#abcde", Outcome::TooManyBytes},
  };
  for (const auto& k : cases) {
    downloads.clear();
    auto& c = downloading();
    c.receive(k.header);
    ASSERT_EQ(downloads.size(), 1U) << k.header;
    EXPECT_EQ(downloads[0].outcome, k.outcome) << k.header;
    EXPECT_TRUE(c.closed);
  }
  // More bytes than announced over several reads.
  downloads.clear();
  auto& c = downloading();
  c.receive("file#fw.bin#4#");
  c.receive("abc");
  c.receive("de");
  EXPECT_EQ(downloads.back().outcome, Outcome::TooManyBytes);
  clock.advance(1000);
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST_F(Services, Download_SilentServerIsGivenUpAfter30sOfQuiet) {
  auto& c = downloading();
  c.receive("file#fw.bin#10#");
  clock.advance(20'000);
  c.receive("abc");
  clock.advance(29'999);
  EXPECT_TRUE(downloads.empty());
  clock.advance(1);
  ASSERT_EQ(downloads.size(), 1U);
  EXPECT_EQ(downloads[0].outcome, Outcome::Silent);
  EXPECT_TRUE(c.closed);
  EXPECT_TRUE(stored().empty());
}

TEST_F(Services, OneDownloadAtATime_FileAndCloudShareTheReceiveState) {
  auto& c = downloading();
  c.receive("file#fw.bin#10#abc");
  EXPECT_FALSE(cloud.download("h", 10890, "356938035643809", dir / "temp.fcg"));
  EXPECT_EQ(exchanges.back().outcome, CloudOutcome::Busy);
  EXPECT_FALSE(files.start("h", 10500, "other.bin", folder()));
  EXPECT_EQ(downloads.back().outcome, Outcome::Busy);
  // The running download is untouched.
  c.receive("defghij");
  clock.advance(100);
  EXPECT_EQ(downloads.back().outcome, Outcome::Stored);
  EXPECT_EQ(read(folder() / "fw.bin"), "abcdefghij");

  ASSERT_TRUE(cloud.download("h", 10890, "356938035643809", dir / "temp.fcg"));
  EXPECT_FALSE(files.start("h", 10500, "fw.bin", folder()));
  EXPECT_EQ(downloads.back().outcome, Outcome::Busy);
}

TEST_F(Services, CloudUpload_Sends26CharactersThenTheBytes200msLater) {
  const std::vector<std::uint8_t> file(1044, 0x5A);
  ASSERT_TRUE(cloud.upload(
      "cloud.example", 10890, "356938035643809", [&file] { return std::optional(file); }, dir / "temp.fcg"));
  auto& c = network.last();
  EXPECT_EQ(c.port, 10890);
  c.accept();
  ASSERT_EQ(c.writes.size(), 1U);
  EXPECT_EQ(c.written(), "file#356938035643809#1044#");
  EXPECT_EQ(read(dir / "temp.fcg"), std::string(1044, 'Z'));
  clock.advance(199);
  EXPECT_EQ(c.writes.size(), 1U);
  clock.advance(1);
  ASSERT_EQ(c.writes.size(), 2U);
  EXPECT_EQ(c.writes[1], file);
  c.receive("ok");
  EXPECT_TRUE(exchanges.empty());
  c.receive("stored:EndTransfer:bye");
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_EQ(exchanges[0].outcome, CloudOutcome::Uploaded);
  EXPECT_TRUE(c.closed);
}

TEST_F(Services, CloudUpload_NothingMadeNothingSent) {
  ASSERT_TRUE(cloud.upload("h", 10890, "1", [] { return std::optional<std::vector<std::uint8_t>>(); }, {}));
  auto& c = network.last();
  c.accept();
  EXPECT_TRUE(c.writes.empty());
  EXPECT_EQ(exchanges.back().outcome, CloudOutcome::NotPrepared);
  // A temporary file that cannot be written (its folder is a file).
  dir.write("blocker", "x");
  ASSERT_TRUE(cloud.upload(
      "h", 10890, "1",
      [] {
        return std::optional(std::vector<std::uint8_t>{1, 2});
      },
      dir / "blocker" / "temp.fcg"));
  network.last().accept();
  EXPECT_TRUE(network.last().writes.empty());
  EXPECT_EQ(exchanges.back().outcome, CloudOutcome::TempFileUnreadable);
}

TEST_F(Services, CloudDownload_HeaderThenBytesStoresAndAcknowledges) {
  ASSERT_TRUE(cloud.download("cloud.example", 10890, "356938035643809", dir / "temp.fcg"));
  auto& c = network.last();
  c.accept();
  EXPECT_EQ(c.written(), "download#356938035643809#");
  c.receive("file#356938035643809.fcg#1044#");
  const std::string file(1044, 'K');
  c.receive(file.substr(0, 1000));
  EXPECT_FALSE(std::filesystem::exists(dir / "temp.fcg"));
  c.receive(file.substr(1000));
  EXPECT_EQ(c.written(), "download#356938035643809#endtransfer#");
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_EQ(exchanges[0].outcome, CloudOutcome::Downloaded);
  EXPECT_EQ(read(dir / "temp.fcg"), file);
  EXPECT_EQ(cloud.cloud_key(), "356938035643809");
}

TEST_F(Services, CloudDownload_NotexistsNeedsItsHash) {
  ASSERT_TRUE(cloud.download("h", 10890, "1", dir / "temp.fcg"));
  auto& c = network.last();
  c.accept();
  c.receive("notexists");
  EXPECT_TRUE(exchanges.empty());
  c.receive("notexists#");
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_EQ(exchanges[0].outcome, CloudOutcome::NotInCloud);
}

TEST_F(Services, CloudDownload_FailureLeavesTheTargetAsItWas) {
  dir.write("temp.fcg", "old");
  ASSERT_TRUE(cloud.download("h", 10890, "1", dir / "temp.fcg"));
  auto& c = network.last();
  c.accept();
  c.receive("file#x#3#ab");
  c.receive("cd");
  EXPECT_EQ(exchanges.back().outcome, CloudOutcome::TooManyBytes);
  EXPECT_EQ(read(dir / "temp.fcg"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Services, CloudKey_RefusedBeforeAnyConnection) {
  for (const char* key : {"", "12#34", "3569380356438091", "abc"}) {
    EXPECT_FALSE(cloud.upload("h", 10890, key, [] { return std::optional(std::vector<std::uint8_t>{1}); }, {}));
    EXPECT_FALSE(cloud.download("h", 10890, key, dir / "temp.fcg"));
  }
  EXPECT_TRUE(network.clients.empty());
  EXPECT_EQ(exchanges.front().outcome, CloudOutcome::KeyEmpty);
  EXPECT_EQ(exchanges.back().outcome, CloudOutcome::KeyRefused);
}

}  // namespace

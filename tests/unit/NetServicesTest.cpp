/*
 * Checks three network clients: version questions to the update server, file downloads, and
 * configuration exchange with the cloud. Each test starts a client, takes its fake connection from
 * network.last(), plays the server with accept, receive or peerCloses, and moves time with
 * clock.advance. Results come back through the finished signals into answers, downloads and
 * exchanges, and the bytes written and the temporary directory show the rest. The file download
 * and the cloud client share one DownloadState, so while one receives, the other is refused as
 * busy.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TempDir.h"
#include "base/FileRead.h"
#include "config/BlockSeal.h"
#include "config/FcgFile.h"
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
  // One state is handed to both the file download and the cloud client, which is how each learns
  // that the other is receiving.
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
    // Accepting makes the client write its GetFile request at once, without the 100 ms wait of the
    // version questions.
    c.accept();
    return c;
  }
  // Files in the download folder (none while nothing was stored).
  std::vector<std::string> stored() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code given, a missing folder yields an empty range instead of an exception,
    // so the list is empty until something is stored.
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  static std::string read(const std::filesystem::path& p) {
    const auto f = base::readFileBytes(p, 1 << 20);
    return f.bytes;
  }
  // A whole configuration file as the modem would take it: both blocks sealed.
  static std::string sealedConfiguration() {
    config::ConfigImage image;
    image.block1.fill(0x31);
    image.block2.fill(0x32);
    // Sealing comes after the fill because it makes the block pass checkFcg, and filling
    // afterwards would damage it again.
    config::sealBlock(image.block1, 1);
    config::sealBlock(image.block2, 2);
    const auto bytes = config::encodeFcg(image);
    return {bytes.begin(), bytes.end()};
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
  // The zero byte ends the 26-character name, so the reply counts at once and the junk behind it
  // is dropped. The current version is {3, 12, 3, 10} and the name says 3, 12, 4, 10: the third
  // number, 4 against 3, makes it newer.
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
    clock.advance(net::UpdateService::kReplyQuietMs);
    EXPECT_EQ(answers.back().newer, newer) << reply;
  }
}

// The reply has no end mark and may come in pieces: it is read until a zero byte, the
// server's close, or a pause, never judged on its first piece.
TEST_F(Services, UpdateReply_SplitInPiecesIsReadWhole) {
  enum class End { Zero, Close, Pause };
  for (const End end : {End::Zero, End::Close, End::Pause}) {
    SCOPED_TRACE(static_cast<int>(end));
    answers.clear();
    updates.GetFirmwareVersionFromServer("h", 10500, 10, {3, 12, 3, 10});
    auto& c = network.last();
    c.accept();
    clock.advance(100);
    c.receive("image_fw3_0012_");
    // The second piece arrives 1 ms before the pause would end the reply, and the pause then
    // starts anew.
    clock.advance(net::UpdateService::kReplyQuietMs - 1);
    c.receive("0004_10.bin");
    EXPECT_TRUE(answers.empty());
    switch (end) {
      case End::Zero:
        c.receive(std::string("\0junk", 5));
        break;
      case End::Close:
        c.peerCloses();
        break;
      case End::Pause:
        clock.advance(net::UpdateService::kReplyQuietMs - 1);
        EXPECT_TRUE(answers.empty());
        clock.advance(1);
        break;
    }
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].outcome, UpdateOutcome::Answered);
    EXPECT_EQ(answers[0].reply, "image_fw3_0012_0004_10.bin");
    EXPECT_TRUE(answers[0].newer);
    EXPECT_TRUE(c.closed);
  }
  // The reply's ten seconds still bound a server that trickles bytes: what came is the answer.
  answers.clear();
  updates.GetConfiguratorVersionFromServer("h", 10500, "1.0.3.0");
  auto& c = network.last();
  c.accept();
  clock.advance(100);
  // Each piece comes before the pause runs out, so no pause ends the reply. The countdown of 10 is
  // not refreshed by the pieces, and its last tick closes the question with the first piece and
  // nine times "4".
  for (int tick = 0; tick < 10; ++tick) {
    c.receive(tick == 0 ? "QXKV_v1.0." : "4");
    clock.advance(net::UpdateService::kReplyQuietMs - 1);
    updates.countdownTick();
  }
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].reply, "QXKV_v1.0.444444444");
  EXPECT_TRUE(answers[0].newer);
}

TEST_F(Services, UpdateQuestion_UnansweredForTenTicksIsGivenUpSilently) {
  updates.GetFirmwareVersionFromServer("h", 10500, 10, {});
  auto& c = network.last();
  c.accept();
  clock.advance(100);
  // Nine ticks bring the countdown from 10 to 1 without a result; the tenth ends the question.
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
  // This reference is read after the next question has made its client, so the fake network must
  // keep earlier clients in place.
  auto& first = network.last();
  updates.GetConfiguratorVersionFromServer("h", 10500, "1.0.0");
  auto& second = network.last();
  EXPECT_TRUE(first.closed);
  second.accept();
  clock.advance(100);
  EXPECT_EQ(second.written(), "Get_CONFUPD:Wayfinder#");
  // A replaced question reports no result of its own.
  EXPECT_TRUE(answers.empty());

  // A connection that never comes up is given up after the silence limit.
  updates.GetFirmwareVersionFromServer("h", 10500, 10, {});
  clock.advance(30'000);
  EXPECT_EQ(answers.back().outcome, UpdateOutcome::NotConnected);
}

TEST_F(Services, Download_ChunksMoveTheProgressAndTheFileIsStoredAfter100ms) {
  auto& c = downloading("qxt402_fw5_2026_0002_01.bin");
  EXPECT_EQ(c.written(), "GetFile=qxt402_fw5_2026_0002_01.bin#");
  // The announced name is a path with backslashes, of which just the last part names the stored
  // file. The number behind it is the size in bytes.
  c.receive("file#firmware\\2026\\qxt402_fw5_2026_0002_01.bin#16484#");
  EXPECT_EQ(state.download_mode(), 1);
  const std::string content(16484, 'x');
  c.receive(content.substr(0, 8192));
  c.receive(content.substr(8192, 8192));
  EXPECT_TRUE(downloads.empty());
  c.receive(content.substr(16384));
  // Percentages are rounded down: 8192 of 16484 is 49.7, shown as 49, and 16384 is 99.4, shown as
  // 99, so 100 appears with the last byte.
  EXPECT_EQ(percents, (std::vector<int>{49, 99, 100}));
  // EndTransfer goes out as soon as the last byte is in, 100 ms before the file appears on disk.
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
  // The 14 header characters are followed by 5 of the 6 file bytes, 83 percent. They include a
  // zero byte and a '#', so the rest must be taken by length and not searched for separators. The
  // explicit 19 keeps the string from ending at the zero.
  c.receive(std::string("file#fw.bin#6#\0\1#23", 19));
  EXPECT_EQ(percents, std::vector<int>{83});
  c.receive("4");
  clock.advance(100);
  ASSERT_EQ(downloads.size(), 1U);
  EXPECT_EQ(read(downloads[0].path), std::string("\0\1#234", 6));
}

TEST_F(Services, Download_FileNotExistsOnlyExactly) {
  auto& c = downloading();
  // A near match, here with a trailing '#', leaves the download waiting; the exact text further
  // down ends it.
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
  // Names are judged by their last part after a backslash: "dir\.." leaves "..", and "evil\"
  // leaves nothing. A colon or a control character is refused too. 67108865 is one byte above 64
  // MiB, and "abcde" brings 5 bytes where 4 were announced.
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
  // Not even the Downloads folder was made, so a refused header leaves nothing behind on disk.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// Bytes beyond the announced size fail the download whenever they come before the file is
// stored: in the last read, or in the pause before storing.
TEST_F(Services, Download_BytesDuringThePauseBeforeStoringFailIt) {
  // The file is complete at once and would be stored after kStoreDelayMs. A further byte at 0 ms,
  // at 5 ms or 1 ms before that time still fails it, and the advance by 1000 ms proves that the
  // pending store was dropped.
  for (const int afterMs : {0, 5, net::FileDownload::kStoreDelayMs - 1}) {
    SCOPED_TRACE(afterMs);
    downloads.clear();
    auto& c = downloading();
    c.receive("file#fw.bin#4#");
    c.receive("abcd");
    clock.advance(afterMs);
    c.receive("e");
    ASSERT_EQ(downloads.size(), 1U);
    EXPECT_EQ(downloads[0].outcome, Outcome::TooManyBytes);
    EXPECT_TRUE(c.closed);
    clock.advance(1000);
    EXPECT_EQ(downloads.size(), 1U);
    EXPECT_TRUE(stored().empty());
  }
}

// Where the file goes: under the name the caller chose when it chose one (the header's name
// does not matter then), and a file already there is replaced only when the target says so.
TEST_F(Services, Download_StoredUnderTheTargetsNameAndReplacedOnlyWhenAllowed) {
  std::filesystem::create_directories(folder());
  dir.write("Downloads/important.bin", "keep");
  std::vector<std::filesystem::path> asked;
  const auto fetch = [&](const std::string& name, std::optional<bool> answer) {
    downloads.clear();
    // Without an answer, replace stays empty: nobody can be asked, so an existing file must be
    // kept.
    net::DownloadTarget target{folder(), name, {}};
    if (answer) {
      target.replace = [&asked, answer](const std::filesystem::path& p) {
        asked.push_back(p);
        return *answer;
      };
    }
    EXPECT_TRUE(files.start("h", 10500, "fw5.bin", std::move(target)));
    auto& c = network.last();
    c.accept();
    // The header's path ends in important.bin, which matters in the calls with an empty target
    // name. The leading ".." is dropped, so the file stays inside the folder.
    c.receive("file#..\\important.bin#3#new");
    clock.advance(net::FileDownload::kStoreDelayMs);
    return downloads.at(0);
  };
  auto r = fetch("fw5.bin", std::nullopt);
  EXPECT_EQ(r.outcome, Outcome::Stored);
  EXPECT_EQ(r.path, folder() / "fw5.bin");
  EXPECT_EQ(read(folder() / "fw5.bin"), "new");
  EXPECT_EQ(read(folder() / "important.bin"), "keep");

  // The header's name, when the target names none; there already, and nobody to ask.
  r = fetch("", std::nullopt);
  EXPECT_EQ(r.outcome, Outcome::Exists);
  EXPECT_EQ(r.path, folder() / "important.bin");
  EXPECT_EQ(read(folder() / "important.bin"), "keep");
  r = fetch("", false);
  EXPECT_EQ(r.outcome, Outcome::Exists);
  EXPECT_EQ(read(folder() / "important.bin"), "keep");
  r = fetch("", true);
  EXPECT_EQ(r.outcome, Outcome::Stored);
  EXPECT_EQ(read(folder() / "important.bin"), "new");
  // Two entries match the two fetches that had a callback; both times the question named the full
  // path about to be replaced.
  EXPECT_EQ(asked, (std::vector<std::filesystem::path>{folder() / "important.bin", folder() / "important.bin"}));
}

TEST_F(Services, Download_SilentServerIsGivenUpAfter30sOfQuiet) {
  auto& c = downloading();
  c.receive("file#fw.bin#10#");
  clock.advance(20'000);
  c.receive("abc");
  // The 30 s run from the last bytes and not from the start: "abc" came at 20 s, so the download
  // is given up at 50 s.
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
  // The refused start returns false and also reports Busy through finished, so a caller hears of
  // it both ways. The state still belongs to the running download, whose ten bytes arrive whole.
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
  // The 26 characters are "file#" (5), the key (15), '#', the size 1044 (4) and '#'.
  EXPECT_EQ(c.written(), "file#356938035643809#1044#");
  // The temporary copy is on disk before the file's bytes are sent. 'Z' is 0x5A.
  EXPECT_EQ(read(dir / "temp.fcg"), std::string(1044, 'Z'));
  clock.advance(199);
  EXPECT_EQ(c.writes.size(), 1U);
  clock.advance(1);
  ASSERT_EQ(c.writes.size(), 2U);
  EXPECT_EQ(c.writes[1], file);
  c.receive("ok");
  EXPECT_TRUE(exchanges.empty());
  // EndTransfer is found in the middle of a longer reply; "ok" alone keeps the exchange open.
  c.receive("stored:EndTransfer:bye");
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_EQ(exchanges[0].outcome, CloudOutcome::Uploaded);
  EXPECT_TRUE(c.closed);
}

TEST_F(Services, CloudUpload_NothingMadeNothingSent) {
  // upload returns true because the attempt began; that nothing could be made is reported through
  // finished, and the server gets no header.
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
  c.receive("file#356938035643809.fcg#1046#");
  const std::string file = sealedConfiguration();
  c.receive(file.substr(0, 1000));
  // With 1000 of 1046 bytes in, nothing is on disk: the bytes are held until all have come and
  // passed the check.
  EXPECT_FALSE(std::filesystem::exists(dir / "temp.fcg"));
  c.receive(file.substr(1000));
  EXPECT_EQ(c.written(), "download#356938035643809#endtransfer#");
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_EQ(exchanges[0].outcome, CloudOutcome::Downloaded);
  EXPECT_EQ(read(dir / "temp.fcg"), file);
  EXPECT_EQ(cloud.cloud_key(), "356938035643809");
}

// Whatever the cloud sends is checked as a configuration file before it is stored (and so
// before the window opens it): anything else leaves the target as it was.
TEST_F(Services, CloudDownload_BytesThatAreNoWholeConfigurationAreNotStored) {
  const std::string good = sealedConfiguration();
  const auto damaged = [&good](std::size_t at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    return bad;
  };
  // Three bytes stand before each block, so block 1 begins 3 after the header, and block 2 after
  // the whole of block 1 and another 3. That makes block2 - 3 the end of block 1.
  const std::size_t block1 = config::kFcgHeaderSize + 3;
  const std::size_t block2 = block1 + config::kBlockSize + 3;
  struct Case {
    const char* what;
    std::string bytes;
    config::FcgCheck damage;
  } cases[] = {
      {"2000 bytes of Q", std::string(2000, 'Q'), config::FcgCheck::NotConfiguration},
      {"cut short", good.substr(0, 1044), config::FcgCheck::Incomplete},
      {"block 2 missing", good.substr(0, block2 - 3), config::FcgCheck::Incomplete},
      {"a value in block 1", damaged(block1 + 100), config::FcgCheck::Block1Damaged},
      {"a fixed byte of block 2", damaged(block2 + 2), config::FcgCheck::Block2Damaged},
      {"the CRC of block 2", damaged(block2 + 511), config::FcgCheck::Block2Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(config::checkFcg(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())),
              c.damage);
    dir.write("temp.fcg", "old");
    exchanges.clear();
    ASSERT_TRUE(cloud.download("h", 10890, "1", dir / "temp.fcg"));
    auto& client = network.last();
    client.accept();
    // The announced size is the true size of the damaged bytes, so the transfer itself completes
    // and the refusal comes from the content check.
    client.receive("file#1.fcg#" + std::to_string(c.bytes.size()) + "#");
    client.receive(c.bytes);
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_EQ(exchanges[0].outcome, CloudOutcome::NotAConfiguration);
    EXPECT_EQ(exchanges[0].damage, c.damage);
    EXPECT_EQ(read(dir / "temp.fcg"), "old");
    EXPECT_TRUE(client.closed);
  }
  // The undamaged file passes the same check, so the refusals above come from the damage alone.
  EXPECT_EQ(config::checkFcg(std::span(reinterpret_cast<const std::uint8_t*>(good.data()), good.size())),
            config::FcgCheck::Valid);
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
  // Two of the 3 announced bytes come with the header, and "cd" makes 4. The one file left in the
  // folder is the old temp.fcg, so no partial copy remains beside it.
  c.receive("file#x#3#ab");
  c.receive("cd");
  EXPECT_EQ(exchanges.back().outcome, CloudOutcome::TooManyBytes);
  EXPECT_EQ(read(dir / "temp.fcg"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Services, CloudKey_RefusedBeforeAnyConnection) {
  // The empty key has an outcome of its own. "12#34" contains the separator used in the requests,
  // the third key has 16 digits where the other tests use at most 15, and "abc" has no digits.
  for (const char* key : {"", "12#34", "3569380356438091", "abc"}) {
    EXPECT_FALSE(cloud.upload("h", 10890, key, [] { return std::optional(std::vector<std::uint8_t>{1}); }, {}));
    EXPECT_FALSE(cloud.download("h", 10890, key, dir / "temp.fcg"));
  }
  EXPECT_TRUE(network.clients.empty());
  EXPECT_EQ(exchanges.front().outcome, CloudOutcome::KeyEmpty);
  EXPECT_EQ(exchanges.back().outcome, CloudOutcome::KeyRefused);
}

}  // namespace

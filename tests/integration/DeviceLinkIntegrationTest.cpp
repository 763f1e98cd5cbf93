// The core over the real Qt platform, against the simulated modem on a pseudo-terminal:
// discovery, the poll, the configuration exchange, the password gate, a modem unplugged in
// the middle of a read, and replies that arrive in pieces or damaged.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "SimRig.h"
#include "app/App.h"
#include "base/IniFile.h"
#include "config/FcgFile.h"
#include "qtplatform/Driver.h"
#include "shell/ShellControls.h"
#include "sim/SimulatedModem.h"
#include "sim/StoredImage.h"

using namespace qx;
using namespace std::chrono_literals;

namespace {

using test::quietModem;
using test::Rig;
using test::SimFixture;

// Every call builds the same image, so a test can load it into the modem and later compare against
// a fresh call instead of keeping a copy.
config::ConfigImage patternedImage() {
  config::ConfigImage image = sim::defaultImage();
  // Neighbouring bytes differ, so a shifted or repeated piece of a block shows up in a comparison.
  // The cast keeps the low eight bits: i = 200 gives 1400, stored as 120, and in block 2 i = 430
  // gives 1290, stored as 10.
  for (std::size_t i = 200; i < 260; ++i)
    image.block1[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t i = 430; i < 500; ++i)
    image.block2[i] = static_cast<std::uint8_t>(i * 3);
  // Sealing comes after the fill, because it has to match the final bytes; a test that changes a
  // block afterwards seals it again. The block number passed here counts from 1, while the frames
  // checked below carry it from 0.
  sim::sealBlock(image.block1, 1);
  sim::sealBlock(image.block2, 2);
  return image;
}

}  // namespace

// Waits first for the connection and then for three status replies, so it passes only if the poll
// keeps going after its first answer.
TEST_F(SimFixture, IdentifyThenConnectedThenThePollBringsTheStatus) {
  startModem();
  Rig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }, 4000));
  EXPECT_EQ(rig.app->form.label("ComPortDeviceCaption").caption(), link + ": QXT402");
  EXPECT_EQ(rig.app->form.pages("RzPageControl1").activePage(), shell::kPageMonitor);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.statusReplies() >= 3; }, 4000));
  EXPECT_EQ(rig.app->form.label("LIMEIGSM").caption(), "IMEI: 356938035643809");
  // The log request is looked for among the frames the modem received, which shows that the poll
  // asks for the log as well as the status.
  bool sawLog = false;
  for (const auto& f : modem->receivedFrames())
    sawLog = sawLog || f.code == 41;
  EXPECT_TRUE(sawLog);
}

// Goes both ways over one connection: the first half compares the core's image with the modem's,
// the second compares the modem's stored blocks with the image that was sent.
TEST_F(SimFixture, ReadAndWriteCarryBothBlocksByteForByte) {
  startModem();
  modem->setConfiguration(patternedImage());
  Rig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }));
  rig.app->exchange.ReadFromDevice();
  ASSERT_TRUE(Rig::runUntil([&] { return rig.app->exchange.modbus_table_known(); }));
  EXPECT_EQ(rig.app->image.block1, patternedImage().block1);
  EXPECT_EQ(rig.app->image.block2, patternedImage().block2);

  config::ConfigImage changed = patternedImage();
  // Flipping all bits guarantees a byte unlike the one just read: block 1 holds 1610 mod 256 = 74
  // at 230, which becomes 181. A write that changed nothing would therefore fail the comparison at
  // the end.
  changed.block1[230] ^= 0xFF;
  changed.block2[450] ^= 0xFF;
  sim::sealBlock(changed.block1, 1);
  sim::sealBlock(changed.block2, 2);
  // The slot is connected before the write starts, so its result cannot be missed. Only an outcome
  // that is both completed and verified sets the flag; after any other result the wait below runs
  // out and the test fails.
  bool written = false;
  rig.app->exchange.finished.connect(
      [&](const link::OperationResult& r) { written = r.outcome == link::Outcome::Completed && r.verified; });
  rig.app->exchange.writeBlocks(changed);
  ASSERT_TRUE(Rig::runUntil([&] { return written; }));
  EXPECT_EQ(rig.shown(), rig.app->language.GetMessage(180)) << "written and read back";
  EXPECT_EQ(modem->configuration().block1, changed.block1);
  EXPECT_EQ(modem->configuration().block2, changed.block2);
}

// Tries a wrong password and then the right one, each against a read of its own. The refusal must
// end the first read with message 22 and leave the table unknown, so the second attempt has to
// start a new read.
TEST_F(SimFixture, PasswordGateAsksTheUserAndRepeatsTheReadOnceAccepted) {
  startModem();
  modem->setReadPassword(4321, true);
  Rig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }));
  rig.app->form.picture("MImage7").click();  // the user reads
  ASSERT_TRUE(Rig::runUntil([&] { return rig.app->messages.page() == shell::kMessagePagePassword; }));
  rig.app->form.edit("PassEdit").setText("1111");
  rig.app->form.button("PassButOK").click();
  ASSERT_TRUE(Rig::runUntil([&] { return rig.shown() == rig.app->language.GetMessage(22); }));
  EXPECT_FALSE(rig.app->exchange.modbus_table_known());

  rig.app->exchange.ReadFromDevice();
  ASSERT_TRUE(Rig::runUntil([&] { return rig.app->messages.page() == shell::kMessagePagePassword; }));
  rig.app->form.edit("PassEdit").setText("4321");
  rig.app->form.button("PassButOK").click();
  // Nothing calls for the read again after the password is confirmed: the core itself must repeat
  // it for the table to become known.
  ASSERT_TRUE(Rig::runUntil([&] { return rig.app->exchange.modbus_table_known(); }));
  EXPECT_EQ(rig.app->image.block1, modem->configuration().block1);
}

TEST_F(SimFixture, UnpluggedInTheMiddleOfAReadTheLinkIsTornDownAndFoundAgain) {
  startModem();
  bool pulled = false;
  Rig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }));
  rig.app->exchange.ReadFromDevice();
  // The modem goes away before the second block.
  ASSERT_TRUE(Rig::runUntil([&] {
    // The condition does the unplugging itself, so the modem goes as soon as the request for block
    // 2 is seen. Code 32 with a first data byte of 1 is that request, and the flag keeps a second
    // matching frame from unplugging again.
    for (const auto& f : modem->receivedFrames()) {
      if (f.code == 32 && !f.data.empty() && f.data[0] == 1 && !pulled) {
        pulled = true;
        modem->unplug();
      }
    }
    return pulled;
  }));
  ASSERT_TRUE(Rig::runUntil([&] { return !rig.connected(); }, 3000));
  EXPECT_TRUE(rig.app->search.state().search_active());
  EXPECT_FALSE(rig.app->form.picture("MImage7").enabled());
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }, 6000)) << "the search finds the modem again";
}

TEST_F(SimFixture, UnpluggedInTheMiddleOfAWriteTheWriteIsNotReportedDone) {
  startModem();
  Rig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }));
  // Block 1 arrives but its answer is lost, and the modem goes away.
  sim::WireFaults silent;
  // With every reply dropped the modem still receives and records frames, so the test can see
  // block 1 arrive while the core gets no answer.
  silent.dropRate = 1.0;
  modem->setFaults(silent);
  // Clearing the record leaves only frames that arrive from here on, so the match below belongs to
  // this write.
  modem->clearReceivedFrames();
  rig.app->exchange.writeBlocks(patternedImage());
  ASSERT_TRUE(Rig::runUntil([&] {
    for (const auto& f : modem->receivedFrames()) {
      if (f.code == 33 && !f.data.empty() && f.data[0] == 0)
        return true;
    }
    return false;
  }));
  modem->unplug();
  // The faults are lifted only after the unplugging, so no answer to the write slips through, and
  // they must be lifted for the modem to be identified when the search finds it again.
  modem->setFaults({});
  ASSERT_TRUE(Rig::runUntil([&] { return !rig.connected(); }, 3000));
  EXPECT_TRUE(rig.app->search.state().search_active());
  EXPECT_FALSE(rig.app->form.picture("MImage6").enabled());
  // The write ends saying the modem may now be mixed and what to do, never "written".
  ASSERT_TRUE(Rig::runUntil([&] { return rig.app->messages.progress_ticks() == 0; }, 6000));
  EXPECT_EQ(rig.shown(), rig.app->language.GetMessage(191) + " " + rig.app->language.GetMessage(192));
  EXPECT_FALSE(rig.app->exchange.modbus_table_known());
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }, 6000)) << "the search finds the modem again";
}

// The faults come in two stages: pieces alone while connecting and reading, so the whole
// configuration must arrive intact, then random damage as well while only the poll is running.
TEST_F(SimFixture, RepliesInPiecesAreJoinedAndDamagedOnesSkipped) {
  sim::SimulatorOptions options = quietModem();
  options.faults.chunk = true;
  options.faults.chunkGap = 15ms;
  startModem(options);
  modem->setConfiguration(patternedImage());
  Rig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }));
  rig.app->exchange.ReadFromDevice();
  ASSERT_TRUE(Rig::runUntil([&] { return rig.app->exchange.modbus_table_known(); }));
  EXPECT_EQ(rig.app->image.block1, patternedImage().block1);
  EXPECT_EQ(rig.app->image.block2, patternedImage().block2);

  sim::WireFaults damaged;
  damaged.corruptRate = 0.002;
  damaged.chunk = true;
  damaged.chunkGap = 15ms;
  modem->setFaults(damaged);
  // Replies counted before the damage began must not satisfy the wait, so five more are required
  // on top of them.
  const std::size_t before = rig.statusReplies();
  ASSERT_TRUE(Rig::runUntil([&] { return rig.statusReplies() >= before + 5; }, 8000));
  EXPECT_EQ(rig.app->form.label("LIMEIGSM").caption(), "IMEI: 356938035643809")
      << "a damaged reply never reaches the page";
}

// Runs the command-line tool as a separate process, with a temporary directory as its home, and
// judges it by exit code, error output and the file it leaves.
TEST_F(SimFixture, QxctlReadWritesTheFileAndAnUnpluggedReadLeavesNone) {
  startModem();
  modem->setConfiguration(patternedImage());
  test::TempDir out;
  const auto file = out / "read.fcg";
  QProcess qxctl;
  qxctl.start(QXCTL_PATH, {"--home", QString::fromStdString(out.path().string()), "read", "--port",
                           QString::fromStdString(link), "-o", QString::fromStdString(file.string())});
  ASSERT_TRUE(qxctl.waitForFinished(20000));
  EXPECT_EQ(qxctl.exitCode(), 0) << qxctl.readAllStandardError().toStdString();
  EXPECT_EQ(std::filesystem::file_size(file), 1046U);

  // A modem that goes away after a few frames: exit 1, one line, no file.
  modem->stop();
  sim::SimulatorOptions options = quietModem();
  options.unplugAfterFrames = 2;  // identify and one more: whatever comes second, the read cannot finish
  // The delay is longer than the 20 seconds allowed for the process, so the modem cannot come back
  // and let the read succeed.
  options.replugDelay = 60s;
  startModem(options);
  const auto lost = out / "lost.fcg";
  qxctl.start(QXCTL_PATH,
              {"--home", QString::fromStdString(out.path().string()), "read", "--port", QString::fromStdString(link),
               "--timeout", "3", "-o", QString::fromStdString(lost.string())});
  ASSERT_TRUE(qxctl.waitForFinished(20000));
  EXPECT_EQ(qxctl.exitCode(), 1);
  EXPECT_FALSE(std::filesystem::exists(lost));
  EXPECT_FALSE(qxctl.readAllStandardError().isEmpty());
}

TEST_F(SimFixture, QxctlWriteAfterAKilledReadStoresExactlyTheFile) {
  // A slow modem still answers the killed read's request for block 2 after the next
  // command session has opened the port: that late reply must not become part of the write.
  sim::SimulatorOptions options = quietModem();
  options.faults.latency = 500ms;
  startModem(options);
  modem->setConfiguration(patternedImage());
  test::TempDir out;
  QProcess reader;
  reader.start(QXCTL_PATH, {"--home", QString::fromStdString(out.path().string()), "read", "--port",
                            QString::fromStdString(link), "-o", QString::fromStdString((out / "r.fcg").string())});
  ASSERT_TRUE(reader.waitForStarted());
  // The pause counts from a started process. At 500 ms per answer, two answers take about 1000 ms,
  // so at 1200 ms a third is still on its way when the reader is stopped.
  QThread::msleep(1200);
  reader.terminate();
  ASSERT_TRUE(reader.waitForFinished(5000));

  config::ConfigImage wanted = sim::defaultImage();
  // No byte here can equal the modem's present one: i * 5 + 1 and i * 3 always differ in parity,
  // as with 103 against 10 at i = 430. Old block 2 data in the result is thus certain to show.
  for (std::size_t i = 430; i < 500; ++i)
    wanted.block2[i] = static_cast<std::uint8_t>(i * 5 + 1);
  sim::sealBlock(wanted.block2, 2);
  const auto bytes = config::encodeFcg(wanted);
  ASSERT_TRUE(base::writeFileAtomically(out / "y.fcg",
                                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  QProcess writer;
  writer.start(QXCTL_PATH, {"--home", QString::fromStdString(out.path().string()), "write", "--port",
                            QString::fromStdString(link), QString::fromStdString((out / "y.fcg").string())});
  ASSERT_TRUE(writer.waitForFinished(20000));
  EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  // The modem's own memory is compared, not only the tool's exit code, since a write could report
  // success and still have stored the wrong bytes.
  const auto stored = modem->configuration();
  EXPECT_EQ(stored.block1, wanted.block1);
  EXPECT_EQ(stored.block2, wanted.block2) << "block 2 came from the killed read's late reply";
}

int main(int argc, char** argv) {
  // The application object must exist before the tests use Qt's event loop and processes, and it
  // outlives them all because the tests run inside this function.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Runs a SimulatedModem inside the test process and talks to it through its pseudo-terminal with
 * PortClient. The tests compare both sides: the replies that come through the port, and the
 * modem's own account of its frames, configuration, firmware and plugged state. They cover
 * unplugging and replugging, line speed in both directions, and flashing through the bootloader.
 * Changes that happen some time after a command are awaited with waitFor, while the options set
 * before onPty decide when the modem goes away and how long its work takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "PortClient.h"
#include "TempDir.h"
#include "config/BlockSeal.h"
#include "config/ConfigImage.h"
#include "sim/FirmwareFile.h"
#include "sim/SimulatedModem.h"

using namespace qx;
using namespace qx::sim;
using namespace std::chrono_literals;
using qx::test::PortClient;

namespace {

// Common settings: a fixed seed for repeatable runs, and an unplugged time of 300 ms, long enough
// for waitFor, which looks every 10 ms, to see the modem gone before it returns.
SimulatorOptions quietOptions() {
  SimulatorOptions o;
  o.seed = 11;
  o.modem.diagnosticsPerMinute = 0;
  o.replugDelay = 300ms;
  return o;
}

// The condition is tried before the clock is read, so it is looked at once even with a timeout of
// zero.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Opens the device, sends a single identification command and closes the port again on return.
// Each successful call adds exactly one frame to what the modem has received, and the tests that
// count frames rely on that.
bool identifies(const std::string& path) {
  PortClient port(path);
  if (!port.isOpen() || !port.send(0)) {
    return false;
  }
  const auto r = port.replies(1, 2s);
  return r.size() == 1 && r[0].code == 0 && r[0].data.size() == 5 && r[0].data[0] == 1;
}

}  // namespace

TEST(PtyModem, UnplugRemovesTheDeviceAndReplugBringsItBackBehindTheSameLink) {
  test::TempDir dir;
  const std::string link = (dir / "qx0").string();
  auto modem = SimulatedModem::onPty(quietOptions(), link);
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;
  EXPECT_EQ(modem->devicePath(), link);
  // The link's target has to be read now, because the link is gone once the modem is unplugged.
  const auto firstDevice = std::filesystem::read_symlink(link);

  PortClient port(link);
  ASSERT_TRUE(port.isOpen());
  ASSERT_TRUE(port.send(0));
  ASSERT_EQ(port.replies(1).size(), 1U);

  modem->unplug();
  EXPECT_TRUE(port.hungUp(1s)) << "an open port sees the device go away";
  EXPECT_TRUE(waitFor([&] { return !modem->plugged(); }));
  // These checks must run within the 300 ms before the replug, which brings the link back.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_FALSE(std::filesystem::exists(firstDevice)) << "the old device node is gone";
  EXPECT_EQ(modem->devicePath(), "");

  ASSERT_TRUE(waitFor([&] { return modem->plugged(); }));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(identifies(link));
  const auto frames = modem->receivedFrames();
  // One frame came through the first port and one from identifies after the replug, so the list of
  // received frames outlives the unplugging.
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[1].code, 0);
}

TEST(PtyModem, UnplugAfterFramesAnswersTheLastFrameThenGoesAwayOnce) {
  test::TempDir dir;
  const std::string link = (dir / "qx0").string();
  SimulatorOptions options = quietOptions();
  options.unplugAfterFrames = 2;
  auto modem = SimulatedModem::onPty(options, link);
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;

  EXPECT_TRUE(identifies(link));
  EXPECT_TRUE(modem->plugged());
  EXPECT_TRUE(identifies(link)) << "the second frame is still answered";
  EXPECT_TRUE(waitFor([&] { return !modem->plugged(); }, 1s));
  ASSERT_TRUE(waitFor([&] { return modem->plugged(); }));
  EXPECT_TRUE(identifies(link));
  // These two frames reach the count of two again after the replug, which would unplug the modem a
  // second time if the fault were armed anew.
  EXPECT_TRUE(identifies(link));
  EXPECT_TRUE(modem->plugged()) << "the fault strikes once";
}

TEST(PtyModem, ChunkedPacedRepliesAreReassembledAndTakeTheirWireTime) {
  SimulatorOptions options = quietOptions();
  // A byte takes ten bits on the line with its start and stop bit, so the 525-byte reply needs
  // 5250 / 19200 s, about 273 ms. The limit checked below is set slightly lower, at 270 ms.
  options.faults.baud = 19200;
  options.faults.chunk = true;
  options.faults.chunkGap = 30ms;
  auto modem = SimulatedModem::onPty(options);
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;

  PortClient port(modem->devicePath());
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(port.send(34, {0}));
  const auto replies = port.replies(1);
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_EQ(replies[0].data.size(), 3U + 512U);
  EXPECT_GE(took, 270ms) << "525 bytes at 19200 baud need 273 ms";
  // PortClient notes one arrival for each successful read, so more than one entry means the reply
  // came in pieces and was put together again.
  EXPECT_GT(port.arrivals.size(), 1U) << "the reply came in several reads";
}

TEST(PtyModem, PacedReceptionTakesACommandsWireTimeAndKeepsALongFrameWhole) {
  SimulatorOptions options = quietOptions();
  options.receiveBaud = 19200;
  auto modem = SimulatedModem::onPty(options);
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;

  // A configuration block written (command 33: index, length, 512 bytes): 525 bytes on the
  // wire, 273 ms at 19200 baud, longer than the modem waits on a frame that stopped coming.
  config::ConfigImage image = modem->configuration();
  // The block is changed first, so the comparison at the end cannot succeed just because the modem
  // already had the same content. The seal is made after the change, as it must match it.
  std::fill(image.block1.begin() + 100, image.block1.begin() + 140, std::uint8_t{0x41});
  config::sealBlock(image.block1, 1);
  Bytes message{0, static_cast<std::uint8_t>(config::kBlockSize & 0xFF),
                static_cast<std::uint8_t>(config::kBlockSize >> 8)};
  message.insert(message.end(), image.block1.begin(), image.block1.end());
  PortClient port(modem->devicePath());
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(port.send(33, message));
  const auto replies = port.replies(1);
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_EQ(replies[0].code, 33);
  EXPECT_EQ(replies[0].data, (Bytes{0, 0})) << "taken";
  EXPECT_GE(took, 270ms) << "525 bytes at 19200 baud need 273 ms to reach the modem";
  EXPECT_TRUE(modem->configuration().block1 == image.block1) << "the block came whole";
  const auto frames = modem->receivedFrames();
  ASSERT_EQ(frames.size(), 1U) << "no piece of it was given up as a false start";
}

// The whole local procedure through the port, with blocks that take time to write: every
// reply comes in the order of its command, and the modem keeps the file it was sent.
TEST(PtyModem, FlashesThroughTheBootloaderAndKeepsTheFileByteForByte) {
  SimulatorOptions options = quietOptions();
  options.modem.startInBootloader = true;
  options.modem.flashBlockTime = 20ms;
  options.modem.restartTime = 100ms;
  auto modem = SimulatedModem::onPty(options);
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;
  PortClient port(modem->devicePath());

  FirmwareRecipe recipe;
  recipe.imageSize = 5000;
  recipe.version = 3;
  recipe.build = {2028, 6, 30};
  const auto file = makeFirmwareFile(recipe);
  // Four bytes, lowest first: the file size 5512 (0x1588) becomes 0x88, 0x15, 0, 0.
  const auto u32 = [](std::size_t v) {
    return Bytes{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
                 static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>(v >> 24)};
  };
  std::vector<std::pair<std::uint8_t, Bytes>> commands{{16, {}}, {18, u32(file.size())}};
  // The header goes with its length in front, 512 as 0x00, 0x02.
  Bytes header{0x00, 0x02};
  header.insert(header.end(), file.begin(), file.begin() + 512);
  commands.emplace_back(19, header);
  // Offsets here count from the start of the image, so 512 is added when reading from the file. An
  // image of 5000 bytes makes four blocks of 1024 and a last one of 904 at offset 4096.
  for (std::size_t at = 0; at < recipe.imageSize; at += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, recipe.imageSize - at);
    Bytes block = u32(at);
    block.push_back(static_cast<std::uint8_t>(n & 0xFF));
    block.push_back(static_cast<std::uint8_t>(n >> 8));
    block.insert(block.end(), file.begin() + static_cast<std::ptrdiff_t>(512 + at),
                 file.begin() + static_cast<std::ptrdiff_t>(512 + at + n));
    commands.emplace_back(20, block);
    commands.emplace_back(0, Bytes{});  // asked while the block is written
  }
  commands.emplace_back(21, Bytes{});
  // All 14 commands are sent before any reply is read, so the modem has to queue what comes in
  // while it writes a block.
  for (const auto& [code, data] : commands) {
    ASSERT_TRUE(port.send(code, data));
  }
  const auto replies = port.replies(commands.size());
  ASSERT_EQ(replies.size(), commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(replies[i].code, commands[i].first) << "reply " << i;
    // Command 0 is answered with identification data, so only its code is compared; the others
    // must answer with a single 0.
    if (commands[i].first != 0) {
      EXPECT_EQ(replies[i].data, Bytes{0}) << "reply " << i;
    }
  }
  EXPECT_EQ(modem->flashedFirmware(), file);

  ASSERT_TRUE(port.send(4, {0}));
  ASSERT_EQ(port.replies(1).size(), 1U);
  // The restart takes 100 ms and follows the reply, so the new version is asked for only once the
  // modem is in application mode.
  ASSERT_TRUE(waitFor([&] { return modem->mode() == ModemMode::Application; }));
  ASSERT_TRUE(port.send(34, {0}));
  const auto status = port.replies(1);
  ASSERT_EQ(status.size(), 1U);
  ASSERT_EQ(status[0].data.size(), 3U + 512U);
  const std::uint8_t* r = status[0].data.data() + 3;
  EXPECT_EQ(r[18], 3);
  EXPECT_EQ(r[20] | r[21] << 8, 2028);
  EXPECT_EQ(r[22] | r[23] << 8, 6);
  EXPECT_EQ(r[24], 30);
}

TEST(PtyModem, UnplugAfterABlockWaitsForTheBlockToBeWrittenAndAnswered) {
  SimulatorOptions options = quietOptions();
  options.modem.startInBootloader = true;
  options.modem.flashBlockTime = 400ms;  // longer than an unread reply is waited for
  // The fourth frame is the block itself, after commands 16, 18 and 19, so the unplugging falls
  // due while the block is still being written.
  options.unplugAfterFrames = 4;
  auto modem = SimulatedModem::onPty(options);
  std::string error;
  ASSERT_TRUE(modem->start(error)) << error;
  PortClient port(modem->devicePath());

  FirmwareRecipe recipe;
  recipe.imageSize = 100;
  const auto file = makeFirmwareFile(recipe);
  Bytes header{0x00, 0x02};
  header.insert(header.end(), file.begin(), file.begin() + 512);
  // Offset 0 in four bytes, then the length 100 in two; the whole image fits in this one block.
  Bytes block{0, 0, 0, 0, 100, 0};
  block.insert(block.end(), file.begin() + 512, file.end());
  ASSERT_TRUE(port.send(16));
  ASSERT_TRUE(port.send(18, {0x64, 0x02, 0, 0}));  // 612
  ASSERT_TRUE(port.send(19, header));
  // The three replies are taken before the block is sent, so the next reply read can only be the
  // block's own.
  const auto started = port.replies(3);
  ASSERT_EQ(started.size(), 3U);
  for (const auto& r : started) {
    EXPECT_EQ(r.data, Bytes{0}) << "command " << int(r.code);
  }
  ASSERT_TRUE(port.send(20, block));
  const auto written = port.replies(1);
  ASSERT_EQ(written.size(), 1U) << "the fourth frame is answered before the modem goes away";
  EXPECT_EQ(written[0].code, 20);
  EXPECT_EQ(written[0].data, Bytes{0});
  // Comes after the reply has been read: data still waiting in the port would make hungUp read
  // that instead of seeing the device go.
  EXPECT_TRUE(port.hungUp(2s));
}

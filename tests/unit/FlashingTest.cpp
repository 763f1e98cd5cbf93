#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FirmwareBytes.h"
#include "ModemFixture.h"
#include "base/Cp1251.h"
#include "firmware/FirmwareFile.h"
#include "link/Commands.h"
#include "link/StatusText.h"

using namespace qx;
using test::firmwareBytes;
using test::Header;
using test::ModemFixture;

namespace {

struct FlashingFixture : ModemFixture {
  firmware::Flashing& flashing = app.flashing;
  std::vector<firmware::FlashOutcome> outcomes;
  std::vector<firmware::FlashResult> results;

  FlashingFixture() {
    t.dir.write("lang_qx40.lng", base::utf8ToCp1251("[Messages]\r\nM9=Done\r\nM10=No ack\r\nM12=Other device\r\n"
                                                    "M13=Not firmware\r\nM52=Resume no.\r\nM53=, from byte \r\n"
                                                    "M54=Choose a file\r\nM55=All sent\r\nM127=File short\r\n"
                                                    "M128=Too large\r\nM129=Close?\r\nM130=Firmware\r\n"
                                                    "M131=Runs %s\r\nM132=Still %s, not %s\r\nM65=Cannot open\r\n"
                                                    "M240=Header %d, file %d\r\nM241=Image CRC %X, header %X\r\n")
                                     .bytes);
    app.flash.finished.connect([this](const firmware::FlashResult& r) {
      outcomes.push_back(r.outcome);
      results.push_back(r);
    });
    connect();
    clearSent();
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    t.dir.write(name, bytes);
    return (t.dir / name).string();
  }
  bool open(const Header& h = {}) { return flashing.OpenFWFileSTM(file("fw.bin", firmwareBytes(h))); }
  std::string label(const char* name) const { return form.label(name).caption(); }
  int progress() const { return form.progress("Progress_flash").position(); }
  // The bootloader answers identification after the restart into it.
  void bootloaderAnswers(std::uint8_t version = 0x23, std::uint8_t type = 10) {
    app.Find_deviceTimer();  // the search reopens the port and probes
    fromModem(0, {0, version, 0, 0, type});
  }
  // The modem acknowledges these steps, one after the other.
  void acknowledge(std::initializer_list<int> codes) {
    for (const int code : codes)
      fromModem(static_cast<std::uint8_t>(code), {0});
  }
  // A file opened and programming asked for; the modem restarted into its bootloader,
  // which answered, so that 16 went out.
  bool flashFromTheBootloader(const Header& h) {
    if (!open(h))
      return false;
    form.button("Program_flash").click();
    bootloaderAnswers();
    return true;
  }
  // A status reply, as the dispatcher takes it from the link.
  void statusReply(const std::vector<std::uint8_t>& d) {
    const auto frame = test::replyFrame(34, d);
    app.dispatcher.Read_Data(link::FrameView{link::kReplyMarker, 34, std::span(frame).subspan(8, d.size()), frame});
  }
  // A sent block command: offset, count, and the first byte.
  struct Block {
    std::uint32_t offset;
    std::size_t count;
    std::uint8_t first;
  };
  static Block blockOf(const test::SentCommand& c) {
    const std::uint32_t offset = c.data[0] | (c.data[1] << 8) | (c.data[2] << 16) | (c.data[3] << 24);
    const std::size_t count = c.data[4] | (c.data[5] << 8);
    EXPECT_EQ(c.data.size(), count + 6);
    return {offset, count, c.data.size() > 6 ? c.data[6] : std::uint8_t{0}};
  }
  static std::uint8_t fileByte(std::size_t position) {
    return static_cast<std::uint8_t>(((position - 512) * 7 + 3) & 0xFF);
  }
};

}  // namespace

// The page shows a checked file in the fixed formats; a file that is none, is for other
// hardware or is damaged (not exactly its header's size, or an image without its header's
// CRC-32) is refused whole with the reason and leaves no current file behind.
TEST_F(FlashingFixture, FileChecksAndTheirLabels) {
  const Header good{10, 7, 4096, std::nullopt, 2014, 315, 7};
  const std::string bytes = firmwareBytes(good);
  const std::uint32_t crc = firmware::checkFirmware("", {bytes.begin(), bytes.end()}, 10, false).file->image_crc;
  const auto hex = [](const char* format, auto... values) {
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text);
  };
  std::string flippedBit = bytes;
  flippedBit[512 + 1000] ^= 0x04;
  std::string sizeZero = bytes;
  sizeZero.replace(8, 4, std::string(4, '\0'));
  struct Case {
    const char* what;
    std::string file;
    bool taken;
    std::string shown;  // the message, or the version/hardware/size/CRC/build lines
  };
  const Case cases[] = {
      {"whole", bytes, true,
       "Firmware version: 7|Hardware version: QXT402|Firmware size: 4608 byte(s)|Firmware CRC: " + hex("0x%.4X", crc) +
           "|Firmware build: 2014.0315.07"},
      {"another device's hardware type with our low four bits", firmwareBytes({0x1A, 1, 0, std::nullopt, 1, 2, 3}),
       true,
       "Firmware version: 1|Hardware version: unknow device|Firmware size: 512 byte(s)|Firmware CRC: 0x0000|"
       "Firmware build: 0001.0002.03"},
      {"other hardware", firmwareBytes({0x03, 1, 0}), false, "Other device"},
      {"a CRC that is not the image's", firmwareBytes({10, 7, 4096, 0x0ABC}), false,
       hex("Image CRC %X, header %X", crc, 0xABCU)},
      {"one image bit flipped", flippedBit, false,
       hex("Image CRC %X, header %X",
           firmware::checkFirmware("", {flippedBit.begin(), flippedBit.end()}, 10, false).actualCrc, crc)},
      {"size field 0", sizeZero, false, "Header 512, file 4608"},
      {"one byte short", firmwareBytes(good, 4095), false, "Header 4608, file 4607"},
      {"extra bytes behind the image", firmwareBytes(good, 4100), false, "Header 4608, file 4612"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form.label("MESLABEL").setCaption("");
    EXPECT_EQ(flashing.OpenFWFileSTM(file("fw.bin", c.file)), c.taken);
    if (c.taken) {
      std::string lines;
      for (const char* n : {"FWVer", "FWHARDVER", "FWSize", "FWCRC", "FWbuild"})
        lines += (lines.empty() ? "" : "|") + label(n);
      EXPECT_EQ(lines, c.shown);
      EXPECT_TRUE(form.button("Program_flash").enabled());
      EXPECT_EQ(form.edit("Firmware_name").text(), (t.dir / "fw.bin").string());
    } else {
      EXPECT_EQ(shownMessage(), c.shown);
      EXPECT_FALSE(flashing.firmware_file().has_value());
    }
  }
  // The CRC line's format: at least four upper-case digits, more when the value needs them.
  firmware::FirmwareFile f;
  for (const auto& [value, line] : {std::pair{0x0ABCU, "Firmware CRC: 0x0ABC"}, {0x12345U, "Firmware CRC: 0x12345"}}) {
    f.image_crc = value;
    EXPECT_EQ(f.labelLines()[3], line);
  }

  // A bootloader that names no hardware lets any image through.
  app.search.ClosePortConnection();
  bootloaderAnswers(0x23, 0xFA);
  EXPECT_TRUE(open({0x03}));

  // A second, invalid file after a valid one: no current file, and programming sends nothing.
  ASSERT_TRUE(open());
  EXPECT_FALSE(flashing.OpenFWFileSTM(file("bad.bin", "ZKF")));
  EXPECT_EQ(shownMessage(), "Not firmware");
  clearSent();
  flashing.Program_flashClick();
  EXPECT_EQ(shownMessage(), "Choose a file");
  EXPECT_TRUE(t.serial.writes.empty());
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::NoFile);

  EXPECT_FALSE(flashing.OpenFWFileSTM((t.dir / "missing.bin").string()));
  EXPECT_EQ(shownMessage(), "Cannot open");
  std::filesystem::resize_file(file("huge.bin", firmwareBytes({})), firmware::kMaxFirmwareFile + 1);
  EXPECT_FALSE(flashing.OpenFWFileSTM((t.dir / "huge.bin").string()));
  EXPECT_EQ(shownMessage(), "Too large");
}

// The whole local procedure: a restart into the bootloader, which identifies itself and
// the procedure goes on without another click; 16, 18, 19, then the image in blocks of
// 1024, 1024 and 452 at image offsets 0, 1024 and 2048, then 21; the end restarts the
// modem, and its status says whether the new firmware runs.
TEST_F(FlashingFixture, LocalProcedureFromRestartToTheNewFirmware) {
  ASSERT_TRUE(open({10, 9, 2500}));
  form.button("Program_flash").click();
  EXPECT_EQ(lastSent().code, 4);
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{1});
  EXPECT_FALSE(t.serial.isOpen());
  EXPECT_FALSE(form.button("Program_flash").enabled());
  EXPECT_FALSE(form.picture("MImage6").enabled()) << "no write while a flash runs";

  bootloaderAnswers();
  EXPECT_EQ(label("BootVer"), "Bootloader version: v2.3");
  EXPECT_EQ(lastSent().code, 16) << "no second click needed";
  fromModem(16, {0});
  EXPECT_EQ(lastSent().code, 18);
  EXPECT_EQ(lastSent().data, (std::vector<std::uint8_t>{0xC4, 0x0B, 0, 0}));  // 3012
  fromModem(18, {0});
  ASSERT_EQ(lastSent().code, 19);
  EXPECT_EQ(lastSent().data.size(), 514U);
  EXPECT_EQ(lastSent().data[0], 0x00);
  EXPECT_EQ(lastSent().data[1], 0x02);
  EXPECT_EQ(lastSent().data[2], 'Z');
  fromModem(19, {0});
  const std::pair<std::uint32_t, std::size_t> plan[] = {{0, 1024}, {1024, 1024}, {2048, 452}};
  const int progressAfter[] = {40, 81, 100};
  for (std::size_t i = 0; i < std::size(plan); ++i) {
    ASSERT_EQ(lastSent().code, 20);
    const auto b = blockOf(lastSent());
    EXPECT_EQ(b.offset, plan[i].first);
    EXPECT_EQ(b.count, plan[i].second);
    EXPECT_EQ(b.first, fileByte(512 + plan[i].first)) << "from file position offset + 512";
    EXPECT_EQ(progress(), progressAfter[i]);
    EXPECT_EQ(app.flash.watchdog(), 5);
    fromModem(20, {0});
  }
  EXPECT_EQ(lastSent().code, 21);
  fromModem(21, {0});
  EXPECT_EQ(shownMessage(), "Done");
  EXPECT_EQ(lastSent().code, 4);
  EXPECT_EQ(lastSent().data, std::vector<std::uint8_t>{0});
  EXPECT_FALSE(app.flash.running());
  EXPECT_FALSE(flashing.firmware_file().has_value());
  EXPECT_EQ(outcomes, std::vector<firmware::FlashOutcome>{firmware::FlashOutcome::Completed});
  // The flashed file is done with: the page starts fresh when it is shown again.
  app.mainWindow.SelectPage(shell::kPageMonitor);
  app.mainWindow.SelectPage(shell::kPageFirmware);
  EXPECT_EQ(label("FWVer"), "");
  EXPECT_FALSE(form.button("Program_flash").enabled());
  EXPECT_FALSE(form.progress("Progress_flash").visible());

  // Found again in its application; its first status names the firmware it runs.
  app.Find_deviceTimer();
  fromModem(0, {1, 0x23, 0, 0, 10});
  EXPECT_TRUE(form.picture("MImage6").enabled());
  std::vector<bool> checks;
  app.flash.versionChecked.connect([&](bool runs, const std::string&, const std::string&) { checks.push_back(runs); });
  std::vector<std::uint8_t> status(3 + 26, 0);
  status[1] = 26;
  status[3 + 18] = 9;
  status[3 + 20] = 2026 & 0xFF;
  status[3 + 21] = 2026 >> 8;
  status[3 + 22] = 1;
  status[3 + 24] = 2;
  statusReply(status);
  EXPECT_EQ(shownMessage(), "Runs 9.2026.0001.02");
  EXPECT_EQ(checks, std::vector<bool>{true});
  EXPECT_EQ(label("FWRunning"), "Modem firmware: version 9, build 2026.0001.02");
  app.search.portVanished();
  EXPECT_EQ(label("FWRunning"), "") << "no modem, nothing it runs";
}

TEST_F(FlashingFixture, OldFirmwareAfterAFlashIsSaidAndTheFileMustBeWhole) {
  ASSERT_TRUE(flashFromTheBootloader({10, 9, 100}));
  acknowledge({16, 18, 19, 20, 21});
  app.Find_deviceTimer();
  fromModem(0, {1, 0x23, 0, 0, 10});
  std::vector<std::uint8_t> status(3 + 26, 0);
  status[1] = 26;
  status[3 + 18] = 8;
  statusReply(status);
  EXPECT_EQ(shownMessage(), "Still 8.0000.0000.00, not 9.2026.0001.02");

  // A file that ends before the size its header states is not taken: nothing is sent.
  EXPECT_FALSE(flashing.OpenFWFileSTM(file("short.bin", firmwareBytes({10, 9, 3000}, 2000))));
  EXPECT_EQ(shownMessage(), "Header 3512, file 2512");
  clearSent();
  flashing.Program_flashClick();
  EXPECT_EQ(shownMessage(), "Choose a file");
  EXPECT_TRUE(t.serial.writes.empty());
  EXPECT_FALSE(app.flash.running());
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::NoFile);
}

// The bootloader's identification: which versions and types take any hardware.
TEST_F(FlashingFixture, BootloaderThatNamesNoHardwareTakesAnyImage) {
  struct Case {
    std::uint8_t version, type;
    bool any;
  };
  for (const Case c : {Case{0x21, 0, true}, Case{0x31, 0, false}, Case{0x11, 0xFA, true}, Case{0x23, 10, false}}) {
    app.search.ClosePortConnection();
    bootloaderAnswers(c.version, c.type);
    EXPECT_EQ(app.search.state().any_hardware_allowed, c.any) << int(c.version) << " " << int(c.type);
    EXPECT_TRUE(app.search.state().bootloader_present());
  }
}

// The remote procedure: the whole file in blocks of 512 at file offsets, the last one
// shorter, then message 55; a resume offer asks first, and Yes starts at its offset.
TEST_F(FlashingFixture, RemoteProcedureAndItsResumeOffer) {
  struct Case {
    bool offered;
    bool yes;
    std::uint32_t offset;
    std::vector<std::pair<std::uint32_t, std::size_t>> blocks;
  };
  const std::vector<std::pair<std::uint32_t, std::size_t>> whole = {{0, 512},    {512, 512},  {1024, 512},
                                                                    {1536, 512}, {2048, 512}, {2560, 452}};
  const Case cases[] = {
      {false, false, 0, whole},
      {true, true, 1536, {{1536, 512}, {2048, 512}, {2560, 452}}},
      {true, false, 1536, whole},
      {true, true, 3000, {{3000, 12}}},  // past all but the last bytes: the progress stays at 100
  };
  connectRemote();
  for (const auto& c : cases) {
    ASSERT_TRUE(open({10, 9, 2500}));
    app.flash.resumeOffer = [&c] { return firmware::ResumeOffer{c.offered, 42, c.offset}; };
    t.dialogs.answer = c.yes;
    t.dialogs.asked.clear();
    clearSent();
    form.button("Program_flash").click();
    if (c.offered) {
      ASSERT_EQ(t.dialogs.asked.size(), 1U);
      EXPECT_EQ(t.dialogs.asked[0].second, "Resume no.42, from byte" + std::to_string(c.offset));
    }
    for (const auto& [offset, count] : c.blocks) {
      ASSERT_EQ(lastSent().code, 209);
      const auto b = blockOf(lastSent());
      EXPECT_EQ(b.offset, offset);
      EXPECT_EQ(b.count, count);
      EXPECT_LE(progress(), 100);
      EXPECT_EQ(app.flash.watchdog(), 20);
      fromModem(209, {0});
    }
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(shownMessage(), "All sent");
    EXPECT_FALSE(app.flash.running());
  }
}

// A block left unacknowledged abandons the flash (message 10) after 5 s locally and 20 s
// remotely; a late acknowledgement of an image block still sends the next block, one of
// a remote block is ignored. A late error reply ends that transfer with the step named.
TEST_F(FlashingFixture, WatchdogErrorsAndLateAcknowledgements) {
  ASSERT_TRUE(flashFromTheBootloader({10, 9, 2500}));
  acknowledge({16, 18, 19});
  for (int s = 0; s < 4; ++s)
    app.Find_deviceTimer();
  EXPECT_TRUE(app.flash.running());
  app.Find_deviceTimer();
  EXPECT_FALSE(app.flash.running());
  EXPECT_EQ(shownMessage(), "No ack");
  EXPECT_TRUE(flashing.firmware_file().has_value());
  EXPECT_TRUE(form.button("Program_flash").enabled()) << "the file stays chosen, to flash again";
  clearSent();
  fromModem(20, {0});
  ASSERT_EQ(lastSent().code, 20) << "a late acknowledgement still moves on";
  EXPECT_EQ(blockOf(lastSent()).offset, 1024U);
  fromModem(20, {4});
  EXPECT_EQ(shownMessage().substr(0, 5), "0x14 ");
  EXPECT_EQ(app.flash.offset(), 2048U) << "an error reply sends nothing more";
  EXPECT_FALSE(app.flash.running());

  connectRemote();
  ASSERT_TRUE(open({10, 9, 2500}));
  clearSent();
  form.button("Program_flash").click();
  for (int s = 0; s < 19; ++s)
    app.Find_deviceTimer();
  EXPECT_TRUE(app.flash.running());
  app.Find_deviceTimer();
  EXPECT_FALSE(app.flash.running());
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::Abandoned);
  clearSent();
  fromModem(209, {0});
  EXPECT_TRUE(sentCodes().empty()) << "a late remote acknowledgement is ignored";
}

// A step the modem refuses ends the flash at once, with the modem's status and the step
// (not seconds later as unacknowledged): the panel names the step, nothing more is sent,
// and the file stays chosen. Locally the bootloader is then offered the file again.
TEST_F(FlashingFixture, RefusedStepEndsTheFlashAtOnceWithStatusAndStep) {
  struct Case {
    bool remote;
    std::vector<int> acknowledged;  // the steps before the refused one
    std::uint8_t refused;
    const char* prefix;
    std::uint64_t sent;
  };
  const Case cases[] = {
      {false, {}, 16, "0x10 ", 0},
      {false, {16}, 18, "0x12 ", 0},
      {false, {16, 18}, 19, "0x13 ", 0},
      {false, {16, 18, 19, 20}, 20, "0x14 ", 2048},
      {false, {16, 18, 19, 20, 20, 20}, 21, "0x15 ", 2500},
      {true, {209}, 209, "", 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    if (c.remote) {
      connectRemote();
    } else {
      app.search.ClosePortConnection();
      bootloaderAnswers();
    }
    ASSERT_TRUE(open({10, 9, 2500}));
    form.button("Program_flash").click();
    for (const int code : c.acknowledged)
      fromModem(static_cast<std::uint8_t>(code), {0});
    ASSERT_EQ(lastSent().code, c.refused);
    results.clear();
    clearSent();
    fromModem(c.refused, {4});
    ASSERT_EQ(results.size(), 1U) << "at once";
    EXPECT_EQ(results[0].outcome, firmware::FlashOutcome::Refused);
    EXPECT_EQ(results[0].status, 4);
    EXPECT_EQ(results[0].code, c.refused);
    EXPECT_EQ(results[0].bytesSent, c.sent);
    EXPECT_FALSE(app.flash.running());
    EXPECT_EQ(shownMessage(), c.prefix + link::StatusText(app.language, 4));
    EXPECT_TRUE(form.button("Program_flash").enabled()) << "the file stays chosen";
    for (int s = 0; s < 25; ++s)
      app.Find_deviceTimer();
    EXPECT_EQ(results.size(), 1U) << "no second end from the watchdog";
    EXPECT_TRUE(std::none_of(t.serial.writes.begin(), t.serial.writes.end(), [](const auto& w) {
      const auto code = test::decodeCommand(w).code;
      return code >= 16 && code <= 21;
    })) << "nothing more of the image";
  }
}

// A step that cannot be sent at all (the port refuses the write, the remote connection is
// gone) ends the flash at once as link lost, with how far it came.
TEST_F(FlashingFixture, StepThatCannotBeSentEndsTheFlashAtOnceAsLinkLost) {
  ASSERT_TRUE(flashFromTheBootloader({10, 9, 2500}));
  acknowledge({16, 18, 19});
  t.serial.failWrites = true;
  fromModem(20, {0});
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, firmware::FlashOutcome::LinkLost);
  EXPECT_EQ(results[0].code, link::kCmdImageBlock);
  EXPECT_EQ(results[0].bytesSent, 1024U);
  EXPECT_FALSE(results[0].watchdogEnded);
  EXPECT_FALSE(app.flash.running());
  EXPECT_NE(shownMessage().find("lost"), std::string::npos) << shownMessage();
}

TEST(FlashingRemote, BlockThatCannotReachTheRemoteModemEndsTheFlashAtOnce) {
  test::TestApp t;
  t.app.search.startSearch();
  t.app.form.button("Button1").click();
  auto modem = t.tcpServer.connect("10.1.2.3");
  t.app.Find_deviceTimer();
  modem->receive(test::replyFrame(link::kCmdIdentify, {1, 0x23, 0, 0, 0x0A}));
  t.dir.write("fw.bin", test::firmwareBytes({10, 9, 2500}));
  ASSERT_TRUE(t.app.flashing.OpenFWFileSTM((t.dir / "fw.bin").string()));
  std::vector<firmware::FlashResult> results;
  t.app.flash.finished.connect([&](const firmware::FlashResult& r) { results.push_back(r); });
  t.app.form.button("Program_flash").click();
  ASSERT_EQ(test::decodeCommand(modem->writes.back()).code, link::kCmdRemoteImageBlock);
  modem->open = false;  // the socket refuses what is written, its end not yet reported
  modem->receive(test::replyFrame(link::kCmdRemoteImageBlock, {0}));
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].outcome, firmware::FlashOutcome::LinkLost);
  EXPECT_EQ(results[0].bytesSent, 512U);
  EXPECT_EQ(results[0].total, 3012U);
  EXPECT_FALSE(t.app.flash.running());
  EXPECT_NE(t.app.form.label("MESLABEL").caption().find("512 of 3012"), std::string::npos)
      << t.app.form.label("MESLABEL").caption();
}

// Every step of the local procedure is watched, not only the image blocks: a beginning,
// length, header, block or end left unanswered ends the flash with message 10 after 5 s.
TEST_F(FlashingFixture, EveryUnansweredStepEndsTheFlashByTheWatchdog) {
  app.search.ClosePortConnection();
  bootloaderAnswers();
  const int steps[] = {16, 18, 19, 20, 21};
  for (const int silent : steps) {
    SCOPED_TRACE(silent);
    ASSERT_TRUE(open({10, 9, 100}));
    form.button("Program_flash").click();
    for (const int code : steps) {
      if (code == silent)
        break;
      fromModem(static_cast<std::uint8_t>(code), {0});
    }
    ASSERT_EQ(lastSent().code, silent);
    for (int s = 0; s < 4; ++s)
      app.Find_deviceTimer();
    EXPECT_TRUE(app.flash.running());
    app.Find_deviceTimer();
    EXPECT_FALSE(app.flash.running());
    EXPECT_EQ(shownMessage(), "No ack");
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::Abandoned);
    outcomes.clear();
  }
}

// The bootloader found again while a flash waits for a block (the cable was out for a
// moment): the procedure begins again with 16, after which the bootloader takes the image
// only from its first byte, so the blocks start over at offset 0.
TEST_F(FlashingFixture, BootloaderFoundAgainDuringTheImageBeginsTheImageAgain) {
  ASSERT_TRUE(flashFromTheBootloader({10, 9, 2500}));
  acknowledge({16, 18, 19, 20});
  ASSERT_EQ(blockOf(lastSent()).offset, 1024U);
  app.search.portVanished();
  bootloaderAnswers();
  EXPECT_EQ(lastSent().code, 16);
  acknowledge({16, 18, 19});
  ASSERT_EQ(lastSent().code, 20);
  EXPECT_EQ(blockOf(lastSent()).offset, 0U);
  EXPECT_EQ(progress(), 40);
}

// While a flash runs: showing its page changes nothing, the pictures and buttons that
// would send other commands are disabled, and closing the window asks. The modem back in
// its application before the bootloader answered ends the flash without a word.
TEST_F(FlashingFixture, WhileAFlashRuns) {
  ASSERT_TRUE(open());
  form.button("Program_flash").click();
  app.mainWindow.SelectPage(shell::kPageMonitor);
  app.mainWindow.SelectPage(shell::kPageFirmware);
  EXPECT_EQ(label("FWVer"), "Firmware version: 5");
  for (const char* picture : {"MImage6", "MImage7", "MImage8"})
    EXPECT_FALSE(form.picture(picture).enabled()) << picture;
  EXPECT_FALSE(form.button("Open_fw").enabled());
  t.dialogs.answer = false;
  EXPECT_FALSE(app.mainWindow.mayClose());
  EXPECT_EQ(t.dialogs.asked.back().second, "Close?");

  app.Find_deviceTimer();
  form.label("MESLABEL").setCaption("");
  fromModem(0, {1, 0x23, 0, 0, 10});
  EXPECT_FALSE(app.flash.running());
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::ModemInFirmware);
  EXPECT_TRUE(form.picture("MImage7").enabled());
  EXPECT_TRUE(form.button("Open_fw").enabled());
  EXPECT_TRUE(app.mainWindow.mayClose());

  // Nothing was flashed: the page keeps the chosen file, ready for another try.
  app.mainWindow.SelectPage(shell::kPageMonitor);
  app.mainWindow.SelectPage(shell::kPageFirmware);
  EXPECT_EQ(label("FWVer"), "Firmware version: 5");
  EXPECT_EQ(form.edit("Firmware_name").text(), (t.dir / "fw.bin").string());
  EXPECT_TRUE(form.button("Program_flash").enabled());
}

// An image of no bytes has no block to send: the header's acknowledgement leads to the end.
TEST_F(FlashingFixture, AnEmptyImageGoesFromTheHeaderToTheEnd) {
  ASSERT_TRUE(flashFromTheBootloader({10, 9, 0}));
  acknowledge({16, 18, 19});
  EXPECT_EQ(lastSent().code, 21);
  fromModem(21, {0});
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::Completed);
}

// The cable out while the image goes, and back only after the watchdog gave up: the panel
// says what to do, the file stays chosen, and the modem found again in its bootloader is
// flashed only once the user says so.
TEST_F(FlashingFixture, LinkLostInTheImageSaysWhatToDoAndAsksBeforeFlashingAgain) {
  ASSERT_TRUE(flashFromTheBootloader({10, 9, 2500}));
  acknowledge({16, 18, 19, 20});
  app.search.portVanished();
  for (int s = 0; s < 5; ++s)
    app.Find_deviceTimer();
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::LinkLost);
  EXPECT_EQ(shownMessage(),
            "The connection to the modem was lost during the flash. Connect the modem again: it waits in its "
            "bootloader. Then flash again (the file stays chosen).");
  EXPECT_TRUE(flashing.firmware_file().has_value());
  EXPECT_TRUE(form.button("Program_flash").enabled());

  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    app.search.portVanished();
    clearSent();
    bootloaderAnswers();
    EXPECT_EQ(t.serial.writes.size(), 1U) << "only the search's probe: nothing begins by itself";
    t.dialogs.answer = yes;
    t.dialogs.asked.clear();
    app.Find_deviceTimer();
    ASSERT_EQ(t.dialogs.asked.size(), 1U);
    EXPECT_EQ(t.dialogs.asked[0].second, "The modem is waiting in its bootloader. Flash fw.bin now?");
    EXPECT_EQ(lastSent().code, yes ? 16 : 0);
    EXPECT_EQ(app.flash.running(), yes);
    if (!yes) {
      // Declined: asked once, not at every return of the bootloader.
      app.search.portVanished();
      bootloaderAnswers();
      app.Find_deviceTimer();
      EXPECT_EQ(t.dialogs.asked.size(), 1U);
      // The flash the user declined has ended: the next loss asks again.
      form.button("Program_flash").click();
      acknowledge({16, 18, 19});
      app.search.portVanished();
      for (int s = 0; s < 5; ++s)
        app.Find_deviceTimer();
      EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::LinkLost);
    }
  }
  acknowledge({16, 18, 19, 20, 20, 20, 21});
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::Completed);
}

// The restart into the bootloader that brings no bootloader (the modem unplugged on the
// way): after 30 s the flash ends and says so, and the bootloader that turns up later is
// not flashed without a question. Within the 30 s it goes on without one.
TEST_F(FlashingFixture, RestartWithoutTheBootloaderEndsAndALateOneIsAskedAbout) {
  ASSERT_TRUE(open({10, 9, 2500}));
  form.button("Program_flash").click();
  ASSERT_EQ(lastSent().code, 4);
  for (int s = 1; s < firmware::FlashProcedure::kRestartWait; ++s)
    app.Find_deviceTimer();
  EXPECT_TRUE(app.flash.running());
  app.Find_deviceTimer();
  EXPECT_FALSE(app.flash.running());
  EXPECT_EQ(outcomes.back(), firmware::FlashOutcome::NoBootloader);
  EXPECT_EQ(shownMessage(),
            "The modem did not come back in its bootloader within 30 s. Check its connection: when it appears in "
            "its bootloader, it can be flashed (the file stays chosen).");
  EXPECT_TRUE(form.button("Program_flash").enabled());

  clearSent();
  t.dialogs.answer = false;
  bootloaderAnswers();
  app.Find_deviceTimer();
  ASSERT_EQ(t.dialogs.asked.size(), 1U);
  const auto codes = sentCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 16), 0) << "no flash without a yes";
}

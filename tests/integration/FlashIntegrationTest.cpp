// Firmware flashed by the core over the real Qt platform into the simulated modem on a
// pseudo-terminal: the local procedure from the application through the bootloader and
// back, a modem unplugged in the middle of the image, damaged acknowledgements and a block
// the bootloader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimRig.h"
#include "firmware/Flashing.h"
#include "link/StatusText.h"
#include "shell/MessageNumbers.h"
#include "sim/FirmwareFile.h"

using namespace qx;
using namespace std::chrono_literals;
using firmware::FlashOutcome;

namespace {

using test::Rig;
using test::SimFixture;

// Ten whole blocks of 1024 and a short one of 300.
constexpr std::uint32_t kImageSize = 10 * 1024 + 300;
// What the bootloader answers a step with: header, status byte, CRC.
constexpr std::size_t kAcknowledgementSize = 11;

sim::SimulatorOptions flashingModem(bool inBootloader = false) {
  sim::SimulatorOptions o = test::quietModem();
  o.modem.restartTime = 400ms;
  // Each block's acknowledgement comes once the block is written.
  o.modem.flashBlockTime = 20ms;
  o.modem.startInBootloader = inBootloader;
  return o;
}

// The image offsets every block must come at, in order.
std::vector<std::uint32_t> wholeImage() {
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t at = 0; at < kImageSize; at += 1024)
    offsets.push_back(at);
  return offsets;
}

// The offsets of the first count blocks.
std::vector<std::uint32_t> firstBlocks(std::size_t count) {
  auto offsets = wholeImage();
  offsets.resize(std::min(count, offsets.size()));
  return offsets;
}

// The image offsets of the blocks (20) the modem received, in order.
std::vector<std::uint32_t> blockOffsets(const std::vector<sim::ReceivedFrame>& frames) {
  std::vector<std::uint32_t> offsets;
  for (const auto& f : frames) {
    if (f.code == 20 && f.data.size() >= 4)
      offsets.push_back(f.data[0] | f.data[1] << 8 | f.data[2] << 16 | static_cast<std::uint32_t>(f.data[3]) << 24);
  }
  return offsets;
}

// The codes of the flashing steps (16-21) the modem received, in order.
std::vector<int> flashSteps(const std::vector<sim::ReceivedFrame>& frames) {
  std::vector<int> codes;
  for (const auto& f : frames) {
    if (f.code >= 16 && f.code <= 21)
      codes.push_back(f.code);
  }
  return codes;
}

std::vector<int> stepsOfAWholeImage() {
  std::vector<int> codes{16, 18, 19};
  codes.insert(codes.end(), wholeImage().size(), 20);
  codes.push_back(21);
  return codes;
}

struct Firmware {
  std::string path;
  sim::Bytes bytes;
  std::string version;  // as the modem's status reports it
};

// The core with the built language file, so that every message has its text; it keeps how
// each flash ended, what each version check said and the panel's text at that moment.
struct FlashRig : Rig {
  std::vector<FlashOutcome> outcomes;
  std::vector<bool> versionChecks;
  std::vector<std::string> checkTexts;

  explicit FlashRig(const std::string& port) : Rig(port) {
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, dir / "lang_qx40.lng");
    app->flash.finished.connect([this](const firmware::FlashResult& r) { outcomes.push_back(r.outcome); });
    app->flash.versionChecked.connect([this](bool runs, const std::string&, const std::string&) {
      versionChecks.push_back(runs);
      checkTexts.push_back(shown());
    });
  }

  [[nodiscard]] std::string message(int number) const { return app->language.GetMessage(number); }
  [[nodiscard]] bool inBootloader() const { return app->search.state().bootloader_present(); }
  [[nodiscard]] std::string caption() const { return app->form.label("ComPortDeviceCaption").caption(); }

  // Opens the file on the firmware page and clicks Program.
  void program(const Firmware& file) {
    ASSERT_TRUE(app->flashing.OpenFWFileSTM(file.path)) << shown();
    app->form.button("Program_flash").click();
  }
  // Waits until count flashes have ended.
  bool waitForEnd(std::size_t count, int timeoutMs) const {
    return runUntil([&] { return outcomes.size() >= count; }, timeoutMs);
  }
};

struct FlashFixture : SimFixture {
  test::TempDir files;

  Firmware firmwareFile(std::uint32_t seed, std::uint8_t version = 7) const {
    sim::FirmwareRecipe recipe;
    recipe.imageSize = kImageSize;
    recipe.version = version;
    recipe.build = {2031, 45, 9};
    recipe.seed = seed;
    Firmware f;
    f.bytes = sim::makeFirmwareFile(recipe);
    const std::string name = "fw" + std::to_string(seed) + ".bin";
    f.path =
        files.write(name, std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size())).string();
    f.version = std::to_string(version) + ".2031.0045.09";
    return f;
  }

  // Pulls the cable once the modem has the block at that image offset (while it is still
  // written, so its acknowledgement is lost with the connection).
  bool unplugAtBlock(std::uint32_t offset) const {
    return Rig::runUntil([&] {
      for (const auto at : blockOffsets(modem->receivedFrames())) {
        if (at == offset) {
          modem->unplug();
          return true;
        }
      }
      return false;
    });
  }
};

// Damage switched on in the modem's own thread the moment a chosen command arrives, so that
// the replies made from then on are damaged whatever the timing (a block's own
// acknowledgement too: it waits while the block is written). Set as the modem's frame
// handler before it starts.
class DamageFrom {
 public:
  DamageFrom(std::uint8_t code, std::optional<std::uint32_t> offset, sim::WireFaults faults)
      : m_code(code), m_offset(offset), m_faults(faults) {}

  static void attach(const std::shared_ptr<DamageFrom>& damage, sim::SimulatedModem& modem) {
    modem.onFrame([damage, &modem](const sim::ReceivedFrame& frame) { damage->onFrame(modem, frame); });
  }
  [[nodiscard]] bool armed() const {
    std::lock_guard lock(m_mutex);
    return m_armed;
  }

 private:
  void onFrame(sim::SimulatedModem& modem, const sim::ReceivedFrame& frame) {
    std::lock_guard lock(m_mutex);
    if (m_armed || frame.code != m_code)
      return;
    if (m_offset && blockOffsets({frame}) != std::vector<std::uint32_t>{*m_offset})
      return;
    m_armed = true;
    modem.setFaults(m_faults);
  }

  mutable std::mutex m_mutex;
  std::uint8_t m_code;
  std::optional<std::uint32_t> m_offset;
  sim::WireFaults m_faults;
  bool m_armed = false;
};

// The bytes the core received after its last write, from the link's trace.
std::size_t receivedAfterLastCommand(const std::vector<std::string>& trace) {
  std::size_t bytes = 0;
  bool incoming = false;
  for (const auto& line : trace) {
    if (line == ">>") {
      bytes = 0;
      incoming = false;
    } else if (line == "<<") {
      incoming = true;
    } else if (incoming) {
      bytes += line.size() / 2;
      incoming = false;
    }
  }
  return bytes;
}

}  // namespace

// From the application: Program restarts the modem into its bootloader, the search finds
// the bootloader and the procedure goes on by itself; every block arrives once, in order,
// the modem assembles exactly the file, is restarted into its application, found again, and
// its first status says the new firmware runs.
TEST_F(FlashFixture, LocalFlashFromTheApplicationToTheNewFirmwareRunning) {
  startModem(flashingModem());
  FlashRig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.connected(); }));
  const Firmware file = firmwareFile(1);
  modem->clearReceivedFrames();
  rig.program(file);
  ASSERT_TRUE(rig.waitForEnd(1, 15000));
  EXPECT_EQ(rig.outcomes, std::vector<FlashOutcome>{FlashOutcome::Completed});
  EXPECT_EQ(rig.shown(), rig.message(shell::kMessageFlashingDone));
  EXPECT_EQ(rig.app->form.label("BootVer").caption(), rig.app->search.bootloaderText(0x23));
  EXPECT_EQ(modem->flashedFirmware(), file.bytes) << "the modem holds the file byte for byte";

  ASSERT_TRUE(Rig::runUntil([&] { return !rig.versionChecks.empty(); }, 10000));
  EXPECT_EQ(rig.versionChecks, std::vector<bool>{true});
  const i18n::FormatArg version[] = {file.version};
  const auto runs = rig.app->language.FormatMessage(shell::kMessageNewFirmwareRuns, version);
  ASSERT_TRUE(runs.ok);
  EXPECT_EQ(rig.checkTexts.front(), runs.text);
  EXPECT_TRUE(rig.connected());
  EXPECT_EQ(rig.app->monitor.status_record().firmwareVersion(), file.version);

  // A poll sent just before the click may come first; the restarts frame the image.
  const auto frames = modem->receivedFrames();
  EXPECT_EQ(flashSteps(frames), stepsOfAWholeImage());
  EXPECT_EQ(blockOffsets(frames), wholeImage());
  std::vector<std::pair<std::size_t, sim::Bytes>> restarts;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].code == 4)
      restarts.emplace_back(i, frames[i].data);
  }
  const auto at = [&](int code) {
    return std::find_if(frames.begin(), frames.end(), [code](const auto& f) { return f.code == code; }) -
           frames.begin();
  };
  ASSERT_EQ(restarts.size(), 2U);
  EXPECT_EQ(restarts[0].second, sim::Bytes{1});
  EXPECT_LT(restarts[0].first, static_cast<std::size_t>(at(16))) << "into the bootloader first";
  EXPECT_EQ(restarts[1].second, sim::Bytes{0});
  EXPECT_GT(restarts[1].first, static_cast<std::size_t>(at(21))) << "into the application after the end";
}

// Unplugged while a block is written and plugged in again only after the watchdog gave up:
// the flash ends saying the link was lost and what to do, the modem is found again in its
// bootloader, and the user is asked whether to flash the file, still chosen, again; the
// yes flashes it whole.
TEST_F(FlashFixture, UnpluggedInTheImageAndBackAfterTheWatchdogIsFlashedAgainOnTheUsersWord) {
  sim::SimulatorOptions options = flashingModem(true);
  options.replugDelay = 7s;
  startModem(options);
  FlashRig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.inBootloader(); }));
  const Firmware file = firmwareFile(2);
  rig.program(file);
  ASSERT_TRUE(unplugAtBlock(4096));
  ASSERT_TRUE(rig.waitForEnd(1, 8000));
  EXPECT_EQ(rig.outcomes, std::vector<FlashOutcome>{FlashOutcome::LinkLost});
  EXPECT_EQ(rig.shown(), rig.message(shell::kMessageFlashLinkLost));
  EXPECT_FALSE(rig.app->flash.running());
  EXPECT_TRUE(rig.app->form.button("Program_flash").enabled()) << "the file stays chosen";
  EXPECT_TRUE(modem->flashedFirmware().empty());
  const auto sent = blockOffsets(modem->receivedFrames());
  EXPECT_LT(sent.size(), wholeImage().size());
  EXPECT_EQ(sent, firstBlocks(sent.size()));
  EXPECT_TRUE(rig.dialogs.asked.empty());

  modem->clearReceivedFrames();
  ASSERT_TRUE(Rig::runUntil([&] { return rig.inBootloader(); }, 10000)) << "found again in its bootloader";
  EXPECT_EQ(rig.caption(), link + ": " + rig.app->search.bootloaderText(0x23));
  ASSERT_TRUE(Rig::runUntil([&] { return !rig.dialogs.asked.empty(); }, 3000)) << "asked once it is back";
  const std::string name = std::filesystem::path(file.path).filename().string();
  EXPECT_NE(rig.dialogs.asked.front().second.find(name), std::string::npos) << rig.dialogs.asked.front().second;
  ASSERT_TRUE(rig.waitForEnd(2, 10000));
  EXPECT_EQ(rig.outcomes.back(), FlashOutcome::Completed);
  EXPECT_EQ(rig.dialogs.asked.size(), 1U);
  EXPECT_EQ(modem->flashedFirmware(), file.bytes);
  EXPECT_EQ(blockOffsets(modem->receivedFrames()), wholeImage());
}

// Plugged in again while the flash still waits for its block: the bootloader identifies
// itself, the procedure begins again (16), and the image goes from its first byte, since
// the bootloader takes blocks only in sequence after a new beginning.
TEST_F(FlashFixture, UnpluggedInTheImageAndBackAtOnceTheImageBeginsAgainFromItsStart) {
  startModem(flashingModem(true));
  FlashRig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.inBootloader(); }));
  const Firmware file = firmwareFile(3);
  rig.program(file);
  ASSERT_TRUE(unplugAtBlock(4096));
  modem->clearReceivedFrames();
  ASSERT_TRUE(rig.waitForEnd(1, 10000));
  EXPECT_EQ(rig.outcomes, std::vector<FlashOutcome>{FlashOutcome::Completed}) << rig.shown();
  EXPECT_EQ(modem->flashedFirmware(), file.bytes);
  const auto frames = modem->receivedFrames();
  EXPECT_EQ(flashSteps(frames), stepsOfAWholeImage());
  EXPECT_EQ(blockOffsets(frames), wholeImage());
}

// Damaged replies during the image. A damaged acknowledgement reaches the core but fails
// its check and is dropped: no further block goes, and the watchdog ends the flash with its
// message. Whatever the damage hits, the flash is reported done only when the modem holds
// the whole file. Each case runs on a fresh modem whose seed fixes where the damage falls.
TEST_F(FlashFixture, DamagedAcknowledgementsAreDroppedAndNeverMakeASuccess) {
  struct Case {
    const char* what;
    std::uint32_t seed;
    std::uint8_t fromCode;  // the damage is switched on when this command arrives
    std::optional<std::uint32_t> fromBlock;
    double rate;
  };
  const Case cases[] = {
      {"every byte from the acknowledgement of the block at 4096 on", 7, 20, 4096, 1.0},
      // One byte in a hundred after the beginning; with the simulator's draws as they are, seed
      // 11 damages the header's acknowledgement, 12 a block's, and 13 nothing the flash needs.
      {"one byte in a hundred, seed 11", 11, 16, std::nullopt, 0.01},
      {"one byte in a hundred, seed 12", 12, 16, std::nullopt, 0.01},
      {"one byte in a hundred, seed 13", 13, 16, std::nullopt, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimulatorOptions options = flashingModem(true);
    options.seed = c.seed;
    sim::WireFaults damage;
    damage.corruptRate = c.rate;
    const auto damaged = std::make_shared<DamageFrom>(c.fromCode, c.fromBlock, damage);
    startModem(options, [&](sim::SimulatedModem& m) { DamageFrom::attach(damaged, m); });
    std::vector<std::string> trace;
    FlashRig rig(link);
    rig.app->link.setTraceSink([&](const std::string& line) { trace.push_back(line); });
    ASSERT_TRUE(Rig::runUntil([&] { return rig.inBootloader(); }));
    const Firmware file = firmwareFile(c.seed);
    rig.program(file);
    ASSERT_TRUE(rig.waitForEnd(1, 12000));
    EXPECT_TRUE(damaged->armed());
    ASSERT_EQ(rig.outcomes.size(), 1U);
    const auto frames = modem->receivedFrames();
    const auto sent = blockOffsets(frames);
    EXPECT_EQ(sent, firstBlocks(sent.size())) << "each block once, in order";
    if (rig.outcomes.front() == FlashOutcome::Completed) {
      EXPECT_EQ(modem->flashedFirmware(), file.bytes) << "reported done without the modem holding the file";
    } else {
      EXPECT_EQ(rig.outcomes.front(), FlashOutcome::Abandoned);
      EXPECT_EQ(rig.shown(), rig.message(shell::kMessageFlashingNotAcknowledged));
      EXPECT_GE(receivedAfterLastCommand(trace), kAcknowledgementSize)
          << "the damaged acknowledgement came and was not taken";
    }
    if (c.rate == 1.0) {
      EXPECT_EQ(rig.outcomes.front(), FlashOutcome::Abandoned);
      EXPECT_EQ(sent.back(), *c.fromBlock) << "no block after the damaged acknowledgement";
      EXPECT_TRUE(modem->flashedFirmware().empty());
    }
    rig.app->link.setTraceSink({});
    modem->stop();
  }
}

// A block the bootloader refuses: the panel names the step (0x14) and the modem's status,
// nothing more is sent, and the flash ends at once as refused, never as done.
TEST_F(FlashFixture, RefusedBlockIsShownWithItsStatusAndNeverReportedDone) {
  sim::SimulatorOptions options = flashingModem(true);
  options.modem.refuseImageBlockAt = 5120;
  startModem(options);
  FlashRig rig(link);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.inBootloader(); }));
  const Firmware file = firmwareFile(4);
  rig.program(file);
  ASSERT_TRUE(Rig::runUntil([&] { return rig.shown().starts_with("0x14 "); }));
  const std::string status = link::StatusText(rig.app->language, 3);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(rig.shown(), "0x14 " + status);
  // The refusal ends the flash at once: no watchdog is waited for, nothing follows.
  EXPECT_EQ(rig.outcomes, std::vector<FlashOutcome>{FlashOutcome::Refused});
  EXPECT_FALSE(rig.app->flash.running());
  EXPECT_FALSE(rig.waitForEnd(2, 6000));
  EXPECT_EQ(rig.shown(), "0x14 " + status);
  const auto frames = modem->receivedFrames();
  EXPECT_EQ(blockOffsets(frames), (std::vector<std::uint32_t>{0, 1024, 2048, 3072, 4096, 5120}));
  const auto steps = flashSteps(frames);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 21), 0) << "never the end";
  EXPECT_TRUE(modem->flashedFirmware().empty());
}

/*
 * Checks the simulated modem's command handling with no transport and no real waiting: a test
 * passes a code, data and a time point, then inspects the reply frames handed back. Times are
 * counted from kStart, so restart and uptime limits can be tested to the millisecond. The modem
 * keeps its password state, mode and stored image from one call to the next, so the order of steps
 * within a test matters.
 */
#include <gtest/gtest.h>

#include "ModemAnswers.h"
#include "link/FrameReassembler.h"
#include "sim/Modem.h"
#include "sim/StoredImage.h"

using namespace qx;
using namespace qx::sim;
using namespace std::chrono_literals;

namespace {

using test::kStart;

using test::Answer;

// Drives a Modem with commands and decodes its reply frames with the project's codec.
class ModemFixture : public ::testing::Test {
 protected:
  ModemFixture() : m_modem(settings(), image(), 1, kStart) {}

  static ModemSettings settings() {
    ModemSettings s;
    s.diagnosticsPerMinute = 0;
    // The restart test depends on this length: silence at 999 ms, an answer at 1000 ms.
    s.restartTime = 1000ms;
    // Read as Unix seconds this falls in January 2024, which gives the year 2024 expected in the
    // status record.
    s.networkTimeAtStart = 1705320000;
    return s;
  }
  static config::ConfigImage image() {
    config::ConfigImage i = defaultImage();
    setReadPassword(i, 4321, true);
    return i;
  }

  std::vector<Answer> ask(std::uint8_t code, const Bytes& data, TimePoint at = kStart) {
    std::vector<Bytes> frames;
    m_modem.onCommand(code, data, at, frames);
    std::vector<Answer> answers;
    for (const auto& f : frames) {
      EXPECT_TRUE(link::FrameReassembler::checkFrame(f, link::kReplyMarker)) << "every reply is a valid frame";
      // The code sits at index 7 and the data runs from index 8 up to the last two bytes, so a
      // reply with one data byte is 11 bytes long.
      answers.push_back({f[7], Bytes(f.begin() + 8, f.end() - 2)});
    }
    return answers;
  }
  std::uint8_t status(std::uint8_t code, const Bytes& data, TimePoint at = kStart) {
    const auto a = ask(code, data, at);
    // 0xEE stands for silence, several replies or a reply without data, so such cases fail the
    // comparison instead of reading a missing byte.
    return a.size() == 1 && !a[0].data.empty() ? a[0].data[0] : 0xEE;
  }
  Bytes writeMessage(std::uint8_t index, config::Block block) {
    // The two bytes after the index are the block length, low byte first: 0x00 + 256 * 0x02 = 512.
    Bytes m{index, 0x00, 0x02};
    m.insert(m.end(), block.begin(), block.end());
    return m;
  }

  Modem m_modem;
};

Bytes passwordBytes(std::uint16_t p) {
  // Low byte first: 4321 is 0x10E1, so the data is E1 10.
  return {static_cast<std::uint8_t>(p & 0xFF), static_cast<std::uint8_t>(p >> 8)};
}

}  // namespace

TEST_F(ModemFixture, PasswordGateHoldsReadsAndWritesUntilTheRightPasswordAndAgainAfterRestart) {
  EXPECT_EQ(status(32, {0}), 4);
  EXPECT_EQ(status(33, writeMessage(0, m_modem.image().block1)), 4);
  EXPECT_EQ(status(37, passwordBytes(1234)), 1) << "a wrong password is refused";
  EXPECT_EQ(status(32, {0}), 4);

  EXPECT_EQ(status(37, passwordBytes(4321)), 0);
  const auto read = ask(32, {0});
  ASSERT_EQ(read.size(), 1U);
  ASSERT_EQ(read[0].data.size(), 4U + 512U);
  EXPECT_EQ(Bytes(read[0].data.begin(), read[0].data.begin() + 4), (Bytes{0, 0, 0x00, 0x02}));
  EXPECT_TRUE(std::equal(m_modem.image().block1.begin(), m_modem.image().block1.end(), read[0].data.begin() + 4));
  EXPECT_EQ(status(33, writeMessage(1, m_modem.image().block2)), 0);

  ask(4, {0});
  // Two seconds is past the 1000 ms restart, so the 4 that follows comes from a running modem; one
  // still restarting would be silent and show as 0xEE.
  m_modem.advance(kStart + 2s);
  EXPECT_EQ(status(32, {0}, kStart + 2s), 4) << "a restart forgets the password";
  EXPECT_EQ(status(37, passwordBytes(4321), kStart + 2s), 0);
  m_modem.endSession();
  EXPECT_EQ(status(32, {1}, kStart + 2s), 4) << "so does losing the link";
}

TEST_F(ModemFixture, WriteKeepsOnlySealedBlocksOfTheRightNumber) {
  // With the password off, the refusals below come from the block checks and not from the gate's
  // code 4.
  m_modem.setReadPassword(0, false);
  config::ConfigImage written;
  int writes = 0;
  m_modem.onConfigurationWritten([&](const config::ConfigImage& i) {
    written = i;
    ++writes;
  });
  config::Block block = m_modem.image().block1;
  block[239] = 'Z';
  EXPECT_EQ(status(33, writeMessage(0, block)), 3) << "CRC no longer matches";
  // The seal takes a block number counted from 1, while the message index counts from 0. This
  // block therefore fits index 0 and is refused at index 1, although its contents are the same.
  sealBlock(block, 1);
  EXPECT_EQ(status(33, writeMessage(1, block)), 3) << "a block 1 sent as block 2";
  EXPECT_EQ(status(33, writeMessage(2, block)), 2) << "there is no third block";
  // The three refused writes must not have reached the callback.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(status(33, writeMessage(0, block)), 0);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(written.block1, block);
  EXPECT_EQ(m_modem.image().block1[239], 'Z');
}

TEST_F(ModemFixture, RestartIsSilentThenAnswersInTheModeAskedFor) {
  EXPECT_EQ(ask(4, {1}).size(), 1U) << "the restart itself is acknowledged";
  EXPECT_TRUE(ask(0, {}, kStart + 999ms).empty());
  const auto boot = ask(0, {}, kStart + 1000ms);
  ASSERT_EQ(boot.size(), 1U);
  EXPECT_EQ(boot[0].data, (Bytes{0, 0x23, 0, 0, 10})) << "the bootloader identifies itself with mode 0";
  EXPECT_EQ(status(34, {0}, kStart + 1000ms), 254) << "and knows no status request";

  // Data 0 asks for the application where 1 asked for the bootloader; the answer is read exactly
  // one restart time later.
  ask(4, {0}, kStart + 2s);
  const auto app = ask(0, {}, kStart + 3s);
  ASSERT_EQ(app.size(), 1U);
  EXPECT_EQ(app[0].data[0], 1);
}

TEST_F(ModemFixture, TransparentModeAcknowledgesThenIgnoresFramesUntilTheEscapeRestartsIt) {
  EXPECT_EQ(status(52, {2, 0x00, 0xC2, 0x01, 0x00}), 0);
  EXPECT_TRUE(ask(0, {}).empty());
  const std::string escape = "data;;++b+m=n;";
  // The escape goes in as raw bytes, not as a command. Arriving at 1 s, it keeps the modem silent
  // at 1.5 s and lets it answer at 2 s.
  m_modem.onBytes(Bytes(escape.begin(), escape.end()), kStart + 1s);
  EXPECT_TRUE(ask(0, {}, kStart + 1500ms).empty()) << "the escape restarts the modem, which takes its time";
  EXPECT_EQ(ask(0, {}, kStart + 2s).size(), 1U);
}

TEST_F(ModemFixture, StatusRecordCarriesIdentityAndModbusValuesOfStoredEntries) {
  m_modem.setSignal(17);
  m_modem.setInputs(std::array<std::uint16_t, 2>{1234, 50});
  const auto answers = ask(34, {0}, kStart + 10s);
  ASSERT_EQ(answers.size(), 1U);
  const Bytes& d = answers[0].data;
  ASSERT_EQ(d.size(), 3U + 512U);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 3), (Bytes{0, 0x00, 0x02}));
  // Skips the status byte and the two length bytes, so the offsets below count from the start of
  // the 512-byte record.
  const std::uint8_t* r = d.data() + 3;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 2)), "356938035643809");
  EXPECT_EQ(r[19], 10);
  EXPECT_EQ(r[26], 17);
  EXPECT_EQ(r[27] + 256 * r[28], 2024);
  EXPECT_EQ(r[80], 10) << "operating time counts from power-on";
  EXPECT_EQ(r[86], 1) << "connection 1 is enabled in the default image";
  EXPECT_EQ(r[87], 0);
  // Low byte first: 1234 arrives as 210 and 4, and 210 + 256 * 4 = 1234.
  EXPECT_EQ(r[90] + 256 * r[91], 1234);
  EXPECT_EQ(r[96], 1) << "input 1 is analogue";
  // Entries 0-2 of the default block 2: unsigned 16-bit, float, signed 16-bit; entry 3 unused.
  EXPECT_EQ(r[98] & 0x0F, 0x06);
  // Entries lie five bytes apart, entry n at 98 + 5n, and the mask compares only the low four bits
  // of the first byte.
  EXPECT_EQ(r[103] & 0x0F, 0x08);
  EXPECT_EQ(r[108] & 0x0F, 0x02);
  EXPECT_EQ(r[113], 0x0C) << "an unused entry is marked not shown";
}

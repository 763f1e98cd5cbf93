// Firmware going into the simulated modem: through its bootloader (16, 18, 19, 20, 21), as
// remote blocks in its application (209), and the time it takes to write a block.
#include <gtest/gtest.h>

#include "ModemAnswers.h"
#include "link/FrameReassembler.h"
#include "sim/FirmwareFile.h"
#include "sim/Modem.h"
#include "sim/StoredImage.h"

using namespace qx;
using namespace qx::sim;
using namespace std::chrono_literals;

namespace {

using test::kStart;
// What version() gives as long as no new firmware has taken over; the tests of refused or cut
// flashes compare with it.
const std::array<std::uint16_t, 4> kOldVersion{2, 4, 12, 1};

// Least significant byte first: le(1024, 4) gives 00 04 00 00, and le(476, 2) gives DC 01. At most
// 4 bytes may be asked for, as a 32-bit value cannot be shifted further.
Bytes le(std::uint32_t value, std::size_t bytes) {
  Bytes out;
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFU));
  }
  return out;
}

// Takes the first part by value and appends to that copy, so the caller's bytes stay as they were.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 18: the file's length.
Bytes lengthMessage(std::size_t length) {
  return le(static_cast<std::uint32_t>(length), 4);
}
// 19: u16 512, then the file's header.
Bytes headerMessage(const Bytes& file) {
  return concat({0x00, 0x02}, Bytes(file.begin(), file.begin() + 512));
}
// 20: offset within the image, count, the bytes.
Bytes imageBlock(const Bytes& file, std::size_t offset, std::size_t count) {
  const auto from = file.begin() + 512 + static_cast<std::ptrdiff_t>(offset);
  return concat(concat(le(static_cast<std::uint32_t>(offset), 4), le(static_cast<std::uint32_t>(count), 2)),
                Bytes(from, from + static_cast<std::ptrdiff_t>(count)));
}
// 209: offset within the whole file, count, the bytes.
Bytes remoteBlock(const Bytes& file, std::size_t offset, std::size_t count) {
  const auto from = file.begin() + static_cast<std::ptrdiff_t>(offset);
  return concat(concat(le(static_cast<std::uint32_t>(offset), 4), le(static_cast<std::uint32_t>(count), 2)),
                Bytes(from, from + static_cast<std::ptrdiff_t>(count)));
}

// The size also serves as the seed, so the same arguments give the same file each time. The file
// is 512 bytes longer than the image because of its header: firmware(1300) has 1812 bytes.
Bytes firmware(std::uint32_t imageSize, std::uint8_t version = 7, std::array<std::uint16_t, 3> build = {2031, 45, 9}) {
  FirmwareRecipe r;
  r.imageSize = imageSize;
  r.version = version;
  r.build = build;
  r.seed = imageSize;
  return makeFirmwareFile(r);
}

// The restart time of one second is what the tests count on when they ask again at kStart + 1s,
// and without diagnostics the replies are the only frames to expect.
ModemSettings quiet() {
  ModemSettings s;
  s.diagnosticsPerMinute = 0;
  s.restartTime = 1000ms;
  s.networkTimeAtStart = 1705320000;
  s.firmwareVersion = kOldVersion;
  return s;
}

ModemSettings inBootloader() {
  ModemSettings s = quiet();
  s.startInBootloader = true;
  return s;
}

using test::Answer;

// A Modem with the project's codec on its replies.
class Device {
 public:
  explicit Device(const ModemSettings& settings) : modem(settings, defaultImage(), 1, kStart) {}

  // Takes the code from byte 7 of a frame and the data from byte 8 up to the last two bytes, which
  // are left out.
  static std::vector<Answer> decode(const std::vector<Bytes>& frames) {
    std::vector<Answer> answers;
    for (const auto& f : frames) {
      EXPECT_TRUE(link::FrameReassembler::checkFrame(f, link::kReplyMarker)) << "every reply is a valid frame";
      answers.push_back({f[7], Bytes(f.begin() + 8, f.end() - 2)});
    }
    return answers;
  }
  // Returns what the modem gives out during this call, which need not be the answer to this
  // command: a reply held for a block being written comes later, through released() or with a
  // later command.
  std::vector<Answer> ask(std::uint8_t code, const Bytes& data, TimePoint at = kStart) {
    std::vector<Bytes> frames;
    modem.onCommand(code, data, at, frames);
    return decode(frames);
  }
  // Gives the first data byte of a single reply. With no reply, several replies or an empty one it
  // gives 0xEE, which no test expects as a status, so the comparison fails.
  std::uint8_t status(std::uint8_t code, const Bytes& data, TimePoint at = kStart) {
    const auto a = ask(code, data, at);
    return a.size() == 1 && !a[0].data.empty() ? a[0].data[0] : 0xEE;
  }
  std::vector<Answer> released(TimePoint at) {
    std::vector<Bytes> frames;
    modem.releaseReplies(at, frames);
    return decode(frames);
  }
  // The running firmware's version as the status record carries it.
  std::array<std::uint16_t, 4> version(TimePoint at) {
    // Byte 19 lies between the version's parts and is skipped; it is the device type. The two
    // middle numbers have their low byte first: 2031 is 239 in byte 20 and 7 in byte 21, as 239 +
    // 7 * 256.
    const auto r = modem.statusRecord(at);
    return {r[18], static_cast<std::uint16_t>(r[20] + 256 * r[21]), static_cast<std::uint16_t>(r[22] + 256 * r[23]),
            r[24]};
  }

  Modem modem;
};

// A default one stands for no resume offered, with offset and percent at 0, and the tests compare
// with it as a whole.
struct Resume {
  bool offered = false;
  std::uint32_t offset = 0;
  std::uint8_t percent = 0;
  bool operator==(const Resume&) const = default;
};

// The offer is bit 0x20 of byte 34. The offset lies in bytes 73 to 76, low byte first, so 1024 is
// 00 04 00 00, and the percentage follows in byte 77.
Resume resumeOf(const std::array<std::uint8_t, kStatusRecordSize>& r) {
  return {(r[34] & 0x20) != 0, static_cast<std::uint32_t>(r[73] | r[74] << 8 | r[75] << 16 | r[76] << 24), r[77]};
}

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Resume; a
// failed comparison then prints words and not raw bytes.
void PrintTo(const Resume& r, std::ostream* os) {
  *os << (r.offered ? "offered at " : "not offered, ") << r.offset << " (" << int(r.percent) << "%)";
}

}  // namespace

TEST(LocalFlash, BlocksAreAssembledAndTheNewFirmwareRunsFromTheRestartOn) {
  Device d(inBootloader());
  FirmwareRecipe recipe;
  recipe.imageSize = 2500;  // blocks of 1024, 1024 and 452
  recipe.version = 7;
  recipe.build = {2031, 45, 9};
  recipe.hardwareType = 12;
  const Bytes file = makeFirmwareFile(recipe);

  EXPECT_EQ(d.status(16, {}), 0);
  EXPECT_EQ(d.status(18, lengthMessage(file.size())), 0);
  EXPECT_EQ(d.status(19, headerMessage(file)), 0);
  EXPECT_EQ(d.status(20, imageBlock(file, 0, 1024)), 0);
  EXPECT_EQ(d.status(20, imageBlock(file, 1024, 1024)), 0);
  EXPECT_EQ(d.status(20, imageBlock(file, 2048, 452)), 0);
  EXPECT_EQ(d.status(21, {}), 0);
  // The file is complete after 21, but it does not run yet: the mode is still the bootloader's
  // until the restart below.
  EXPECT_EQ(d.modem.flashedFirmware(), file);
  EXPECT_EQ(d.modem.mode(), ModemMode::Bootloader) << "the bootloader waits for the restart";

  // The restart is asked for at kStart and takes the one second set in quiet(), so the modem is
  // asked again at exactly that moment.
  EXPECT_EQ(d.status(4, {0}), 0);
  const TimePoint restarted = kStart + 1s;
  const auto ident = d.ask(0, {}, restarted);
  ASSERT_EQ(ident.size(), 1U);
  EXPECT_EQ(ident[0].data[0], 1) << "the application runs";
  // The running version is the header's version followed by its three build numbers.
  EXPECT_EQ(d.version(restarted), (std::array<std::uint16_t, 4>{7, 2031, 45, 9}));
  EXPECT_EQ(d.modem.statusRecord(restarted)[19], 10) << "the device type is the modem's, not the file's";
}

TEST(LocalFlash, AFlashCutShortByARestartLeavesTheOldFirmware) {
  Device d(inBootloader());
  const Bytes file = firmware(2048);
  EXPECT_EQ(d.status(16, {}), 0);
  EXPECT_EQ(d.status(18, lengthMessage(file.size())), 0);
  EXPECT_EQ(d.status(19, headerMessage(file)), 0);
  EXPECT_EQ(d.status(20, imageBlock(file, 0, 1024)), 0);
  // Restarts with half of the image written. The next block would have fitted the sequence, so its
  // refusal afterwards shows that the restart dropped the unfinished flash.
  d.ask(4, {1});
  const TimePoint back = kStart + 1s;
  EXPECT_EQ(d.status(20, imageBlock(file, 1024, 1024), back), 3) << "the restart ended the flash";
  EXPECT_EQ(d.status(21, {}, back), 3);
  d.ask(4, {0}, back);
  EXPECT_EQ(d.version(back + 1s), kOldVersion);
  EXPECT_TRUE(d.modem.flashedFirmware().empty());
}

// Each case runs its steps on a fresh bootloader; a refused step changes nothing, so the
// steps after it can still finish the flash.
TEST(LocalFlash, DisagreementsAreRefusedWhereTheyShowAndLoseNothing) {
  const Bytes file = firmware(1500);  // 2012 bytes: blocks of 1024 and 476
  Bytes noMagic = headerMessage(file);
  // The message begins with the two bytes of the count, so index 2 is the first letter of ZKFW.
  noMagic[2] = 'X';
  Bytes pastTheEnd = imageBlock(file, 1024, 476);
  // Raises the low byte of the count from 220 to 221; the high byte stays 1, which makes 477. The
  // added byte keeps the data as long as the count says, so the block's end is the only thing
  // wrong with it.
  pastTheEnd[4] = 477 & 0xFF;  // one byte more than the image has
  pastTheEnd.push_back(0);
  struct Step {
    std::uint8_t code;
    Bytes data;
    std::uint8_t status;
  };
  // The steps of a flash that goes through. The cases put refused steps between them or change
  // their order.
  const Step start{16, {}, 0};
  const Step length{18, lengthMessage(file.size()), 0};
  const Step header{19, headerMessage(file), 0};
  const Step first{20, imageBlock(file, 0, 1024), 0};
  const Step second{20, imageBlock(file, 1024, 476), 0};
  const Step finish{21, {}, 0};
  // The expected statuses tell the refusals apart: 3 for a step that does not fit the flash so far
  // or the header, 2 for a length beyond the flash, 1 for a block that announces 1024 bytes and
  // brings none. A length of 2013 is first taken with 0, since nothing contradicts it yet; the
  // header, which makes 2012, is then refused until the right length is sent.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool flashed;
  } cases[] = {
      {"a length one byte over the header's",
       {start,
        {18, lengthMessage(file.size() + 1), 0},
        {19, headerMessage(file), 3},
        length,
        header,
        first,
        second,
        finish},
       true},
      {"the header first, then a length that disagrees",
       {start, header, {18, lengthMessage(file.size() - 1), 3}, length, first, second, finish},
       true},
      {"a header without ZKFW", {start, length, {19, noMagic, 3}, {20, imageBlock(file, 0, 1024), 3}}, false},
      {"blocks short of the length at the end", {start, length, header, first, {21, {}, 3}, second, finish}, true},
      {"a block past the image's end", {start, length, header, first, {20, pastTheEnd, 3}, second, finish}, true},
      {"a block out of sequence",
       {start, length, header, {20, imageBlock(file, 1024, 476), 3}, first, second, finish},
       true},
      {"a block twice", {start, length, header, first, {20, imageBlock(file, 0, 1024), 3}, second, finish}, true},
      {"a block before the header",
       {start, length, {20, imageBlock(file, 0, 1024), 3}, header, first, second, finish},
       true},
      {"a block before the length",
       {start, header, {20, imageBlock(file, 0, 1024), 3}, length, first, second, finish},
       true},
      {"a header again under blocks",
       {start, length, header, first, {19, headerMessage(file), 3}, second, finish},
       true},
      {"a length too short for a header", {start, {18, lengthMessage(511), 3}}, false},
      {"a length beyond the flash", {start, {18, lengthMessage(512 + kMaxFirmwareImage + 1), 2}}, false},
      {"the end without a start", {{21, {}, 3}}, false},
      {"a block without a start", {{20, imageBlock(file, 0, 1024), 3}}, false},
      {"a malformed block", {start, length, header, {20, {0, 0, 0, 0, 0x00, 0x04}, 1}, first, second, finish}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new modem for each case, so that nothing received in one can help or hinder the next.
    Device d(inBootloader());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(d.status(c.steps[i].code, c.steps[i].data), c.steps[i].status)
          << "step " << i + 1 << ", command " << int(c.steps[i].code);
    }
    // A case that does not finish must leave no file at all, not a part of one.
    EXPECT_EQ(d.modem.flashedFirmware(), c.flashed ? file : Bytes());
  }
}

// The bootloader takes no image that is not the one its header describes: one flipped bit
// is refused at the end (21), the old firmware keeps running, and a new start can flash it.
TEST(LocalFlash, AnImageWithoutItsHeadersCrcIsRefusedAtTheEnd) {
  Device d(inBootloader());
  const Bytes file = firmware(1500);
  Bytes flipped = file;
  // Image byte 700 lies in the first block. That block is still accepted with 0, as the checksum
  // covers the whole image and can be judged only when all of it is there.
  flipped[512 + 700] ^= 0x10;
  // The cast gives both pointers the same type, which a braced list in a range loop needs.
  // Comparing with &file then tells the two rounds apart: the first must end in 3, the second, on
  // the same modem, in 0.
  for (const Bytes* f : {static_cast<const Bytes*>(&flipped), &file}) {
    EXPECT_EQ(d.status(16, {}), 0);
    EXPECT_EQ(d.status(18, lengthMessage(f->size())), 0);
    EXPECT_EQ(d.status(19, headerMessage(*f)), 0);
    EXPECT_EQ(d.status(20, imageBlock(*f, 0, 1024)), 0);
    EXPECT_EQ(d.status(20, imageBlock(*f, 1024, 476)), 0);
    EXPECT_EQ(d.status(21, {}), f == &file ? 0 : 3);
    EXPECT_EQ(d.modem.flashedFirmware(), f == &file ? file : Bytes());
  }
}

// Here no start, length or header command comes first: the header travels as the first 512 bytes
// of the file, and offsets count from the start of the file, not of the image.
TEST(RemoteUpdate, BlocksAtTheirOffsetsMakeTheFileAndTheModemRestartsIntoIt) {
  Device d(quiet());
  const Bytes file = firmware(1300, 9, {2030, 2, 3});  // 1812 bytes: 512, 512, 512, 276
  EXPECT_EQ(d.status(209, remoteBlock(file, 0, 512)), 0);
  EXPECT_EQ(d.status(209, remoteBlock(file, 512, 512)), 0);
  // 1024 bytes have arrived, so the next block must begin at 1024. The refused one does no harm,
  // as the same block is accepted below once the gap is filled.
  EXPECT_EQ(d.status(209, remoteBlock(file, 1536, 276)), 3) << "a gap";
  EXPECT_EQ(d.status(209, remoteBlock(file, 1024, 512)), 0);
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart)), Resume{}) << "no resume offered while the update runs";
  EXPECT_EQ(d.version(kStart), kOldVersion);

  EXPECT_EQ(d.status(209, remoteBlock(file, 1536, 276)), 0) << "the last block is acknowledged";
  EXPECT_EQ(d.modem.flashedFirmware(), file);
  // The last block came at kStart and the restart takes 1000 ms, so the modem is still silent at
  // 999 ms and answers at 1000 ms.
  EXPECT_TRUE(d.ask(0, {}, kStart + 999ms).empty()) << "the modem restarts into the new firmware";
  EXPECT_EQ(d.ask(0, {}, kStart + 1s).size(), 1U);
  EXPECT_EQ(d.version(kStart + 1s), (std::array<std::uint16_t, 4>{9, 2030, 2, 3}));
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart + 1s)), Resume{});
}

TEST(RemoteUpdate, RefusedBlocksKeepWhatCameBefore) {
  Device d(quiet());
  const Bytes file = firmware(1300);
  Bytes noMagic = remoteBlock(file, 0, 512);
  // The four bytes of the offset and two of the count come first, so index 6 is the first byte of
  // the file.
  noMagic[6] = 'X';
  Bytes pastTheEnd = remoteBlock(file, 1536, 276);
  // Raises the count from 276 to 277 through its low byte, 20 to 21, and adds one byte to match:
  // the block would end at 1813 in a file of 1812.
  pastTheEnd[4] = 277 & 0xFF;
  pastTheEnd.push_back(0);
  EXPECT_EQ(d.status(209, noMagic), 3) << "a file without ZKFW";
  EXPECT_EQ(d.status(209, remoteBlock(file, 512, 512)), 3) << "nothing was kept of it";
  EXPECT_EQ(d.status(209, remoteBlock(file, 0, 512)), 0);
  EXPECT_EQ(d.status(209, remoteBlock(file, 512, 512)), 0);
  EXPECT_EQ(d.status(209, remoteBlock(file, 1024, 512)), 0);
  EXPECT_EQ(d.status(209, pastTheEnd), 3) << "beyond the header's size";
  // The count reads 0x0201, which is 513, one more than a block may hold. It gets status 1, unlike
  // the 3 for well-formed blocks that do not fit.
  EXPECT_EQ(d.status(209, {0, 0, 0, 0, 0x01, 0x02}), 1) << "more than 512 bytes announced";
  EXPECT_TRUE(d.modem.flashedFirmware().empty());
  // The last block in its right form still completes the file, so none of the refusals above
  // disturbed the 1536 bytes already held.
  EXPECT_EQ(d.status(209, remoteBlock(file, 1536, 276)), 0);
  EXPECT_EQ(d.modem.flashedFirmware(), file);
}

TEST(RemoteUpdate, AFileWithoutItsHeadersCrcIsRefusedAtItsLastBlockAndTheModemKeepsItsFirmware) {
  Device d(quiet());
  Bytes file = firmware(1300);
  // Byte 1000 of the image is byte 1512 of the file, in the third block. That block is still
  // accepted; the last one is refused, because only then can the checksum be taken over the whole
  // image.
  file[512 + 1000] ^= 0x01;
  for (std::size_t at = 0; at < 1536; at += 512)
    EXPECT_EQ(d.status(209, remoteBlock(file, at, 512)), 0);
  EXPECT_EQ(d.status(209, remoteBlock(file, 1536, 276)), 3);
  EXPECT_TRUE(d.modem.flashedFirmware().empty());
  EXPECT_EQ(d.ask(0, {}, kStart + 1s).size(), 1U) << "no restart";
  EXPECT_EQ(d.version(kStart + 1s), kOldVersion);
}

TEST(RemoteUpdate, AnOfferedResumeContinuesFromItsOffset) {
  const Bytes file = firmware(1300, 9, {2030, 2, 3});
  ModemSettings s = quiet();
  // The modem starts as if the first 1024 bytes had come in an earlier session. It needs the file
  // for them, since the header and the checksum rest on those bytes too.
  s.resumeOffset = 1024;
  s.resumeFile = file;
  Device d(s);
  // The percentage is a whole number, rounded down: 102400 / 1812 gives 56.
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart)), (Resume{true, 1024, 1024 * 100 / 1812}));

  EXPECT_EQ(d.status(209, remoteBlock(file, 512, 512)), 3) << "not where the received bytes end";
  EXPECT_EQ(d.status(209, remoteBlock(file, 1024, 512)), 0);
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart)), Resume{}) << "resumed: no longer offered";
  EXPECT_EQ(d.status(209, remoteBlock(file, 1536, 276)), 0);
  EXPECT_EQ(d.modem.flashedFirmware(), file);
  EXPECT_EQ(d.version(kStart + 1s), (std::array<std::uint16_t, 4>{9, 2030, 2, 3}));
}

TEST(RemoteUpdate, ACutUpdateIsOfferedForResumeAndOffsetZeroStartsAgain) {
  Device d(quiet());
  const Bytes file = firmware(1300);
  EXPECT_EQ(d.status(209, remoteBlock(file, 0, 512)), 0);
  EXPECT_EQ(d.status(209, remoteBlock(file, 512, 512)), 0);
  // Ending the session cuts the update after two blocks. What was received is kept, and the status
  // record now offers to go on from 1024.
  d.modem.endSession();
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart)), (Resume{true, 1024, 1024 * 100 / 1812}));

  // Offset 0 is accepted although 1024 bytes are held: it starts the file anew, and with that the
  // offer and the earlier bytes are gone.
  EXPECT_EQ(d.status(209, remoteBlock(file, 0, 512)), 0) << "the resume declined: the file from its start";
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart)), Resume{});
  EXPECT_EQ(d.status(209, remoteBlock(file, 1024, 512)), 3) << "the earlier bytes went with the fresh start";
  // Continues from 512 after the fresh start; the last round, at 1536, sends the 276 bytes that
  // are left.
  for (std::size_t at = 512; at < file.size(); at += 512) {
    EXPECT_EQ(d.status(209, remoteBlock(file, at, std::min<std::size_t>(512, file.size() - at))), 0);
  }
  EXPECT_EQ(d.modem.flashedFirmware(), file);
}

TEST(RemoteUpdate, AResumeWithoutTheEarlierBytesIsRefused) {
  const Bytes file = firmware(1300);
  ModemSettings s = quiet();
  s.resumeOffset = 1024;  // no file: the bytes before it are zeros, no firmware header
  Device d(s);
  // The offer is made all the same, but its percentage is 0 although the offset is 1024.
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart)), (Resume{true, 1024, 0}));
  // Refused at once and not just at the end of the file, as the bytes before the offset hold no
  // ZKFW header. The offer stays as it was.
  EXPECT_EQ(d.status(209, remoteBlock(file, 1024, 512)), 3);
  EXPECT_EQ(d.status(209, remoteBlock(file, 1024, 512)), 3) << "and again: the refused block was not kept";
  EXPECT_EQ(resumeOf(d.modem.statusRecord(kStart)), (Resume{true, 1024, 0}));
}

TEST(FlashBlockTime, ABlockIsAnsweredOnceWrittenAndWhatFollowsWaitsBehindIt) {
  ModemSettings s = inBootloader();
  // With this set, the reply to a block is held back until the block is written, and the test
  // moves the clock by the times it passes in; nothing really waits.
  s.flashBlockTime = 200ms;
  Device d(s);
  const Bytes file = firmware(2048);
  EXPECT_EQ(d.status(16, {}), 0) << "only blocks take time";
  EXPECT_EQ(d.status(18, lengthMessage(file.size())), 0);
  EXPECT_EQ(d.status(19, headerMessage(file)), 0);

  EXPECT_TRUE(d.ask(20, imageBlock(file, 0, 1024), kStart).empty());
  // The modem tells when it next has something to do, here the end of the first write.
  EXPECT_EQ(d.modem.nextChange(), kStart + 200ms);
  EXPECT_TRUE(d.ask(0, {}, kStart + 10ms).empty()) << "an identification behind the block waits";
  // Arrives at 50 ms, but its writing begins only when the first block is done at 200 ms, so it
  // ends at 400 ms and not at 250 ms.
  EXPECT_TRUE(d.ask(20, imageBlock(file, 1024, 1024), kStart + 50ms).empty());
  EXPECT_TRUE(d.released(kStart + 199ms).empty());

  // Both replies come out together at 200 ms, in the order of their commands: the block's first,
  // then that of the identification which waited behind it.
  const auto first = d.released(kStart + 200ms);
  ASSERT_EQ(first.size(), 2U);
  EXPECT_EQ(first[0].code, 20);
  EXPECT_EQ(first[0].data, Bytes{0});
  EXPECT_EQ(first[1].code, 0);
  EXPECT_EQ(d.modem.nextChange(), kStart + 400ms) << "the second block is written after the first";
  const auto second = d.released(kStart + 400ms);
  ASSERT_EQ(second.size(), 1U);
  EXPECT_EQ(second[0].code, 20);
  // The end of the flash is answered immediately, since no block is being written any more, and
  // after it nothing is left to wait for.
  EXPECT_EQ(d.status(21, {}, kStart + 400ms), 0);
  EXPECT_EQ(d.modem.nextChange(), std::nullopt);
}

TEST(FlashBlockTime, RemoteBlocksWaitTooAndTheRestartFollowsTheLastWrite) {
  ModemSettings s = quiet();
  s.flashBlockTime = 200ms;
  Device d(s);
  // 612 bytes with the header, sent as 512 and 100. The writes run from 0 to 200 ms and from 200
  // to 400 ms, and the restart from there to 1400 ms.
  const Bytes file = firmware(100);  // one block of 612
  EXPECT_TRUE(d.ask(209, remoteBlock(file, 0, 512)).empty());
  std::vector<Bytes> frames;
  // Comes exactly when the first write ends, so this one call gives out the first block's reply
  // and holds back its own.
  d.modem.onCommand(209, remoteBlock(file, 512, 100), kStart + 200ms, frames);
  const auto firstOnTime = Device::decode(frames);
  ASSERT_EQ(firstOnTime.size(), 1U) << "the first block's reply is due when the second comes";
  EXPECT_TRUE(d.released(kStart + 399ms).empty());
  const auto last = d.released(kStart + 400ms);
  ASSERT_EQ(last.size(), 1U);
  EXPECT_EQ(last[0].data, Bytes{0});
  EXPECT_TRUE(d.ask(0, {}, kStart + 1399ms).empty()) << "restarting from the end of the write";
  EXPECT_EQ(d.ask(0, {}, kStart + 1400ms).size(), 1U);
}

TEST(FlashBlockTime, RepliesHeldForALinkThatWentAwayAreLost) {
  ModemSettings s = inBootloader();
  s.flashBlockTime = 200ms;
  Device d(s);
  const Bytes file = firmware(1024);
  d.ask(16, {});
  d.ask(18, lengthMessage(file.size()));
  d.ask(19, headerMessage(file));
  EXPECT_TRUE(d.ask(20, imageBlock(file, 0, 1024)).empty());
  // Ends the session while the block's reply is still held. The reply is dropped, but the block
  // counts as written, so the 21 below succeeds.
  d.modem.endSession();
  EXPECT_TRUE(d.released(kStart + 1s).empty());
  EXPECT_EQ(d.status(21, {}, kStart + 1s), 0) << "the block itself was written";
}

TEST(FirmwareFile, Crc32IsTheZipOne) {
  // The usual check text for CRC-32, whose known result is the number below.
  const std::string text = "123456789";
  EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926U);
  EXPECT_EQ(crc32({}), 0U);
}

TEST(FirmwareFile, MadeFilesParseBackWithTheirCrcAndBuild) {
  FirmwareRecipe r;
  r.imageSize = 3000;
  r.hardwareType = 11;
  r.version = 6;
  r.build = {2027, 12, 3};
  r.seed = 4;
  const Bytes file = makeFirmwareFile(r);
  // 512 bytes of header and 3000 of image.
  ASSERT_EQ(file.size(), 3512U);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZKFW");
  // An empty text means that no problem was found.
  EXPECT_EQ(firmwareFileProblem(file), "");
  const auto h = parseFirmwareHeader(file);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->hardwareType, 11);
  EXPECT_EQ(h->version, 6);
  EXPECT_EQ(h->imageSize, 3000U);
  // The checksum in the header covers the image alone, from byte 512 on, and not the header
  // itself.
  EXPECT_EQ(h->imageCrc, crc32(std::span(file).subspan(512)));
  EXPECT_EQ(h->build, (std::array<std::uint16_t, 3>{2027, 12, 3}));
  EXPECT_EQ(h->runningVersion(), (std::array<std::uint16_t, 4>{6, 2027, 12, 3}));

  EXPECT_EQ(makeFirmwareFile(r), file) << "the same seed, the same image";
  r.seed = 5;
  EXPECT_NE(makeFirmwareFile(r), file);
  // The pattern reaches 250 at image byte 250 and is back at 0 on the next one. A run of 251
  // values does not divide 512 evenly, so neighbouring blocks begin at different points of it.
  r.pattern = true;
  const Bytes pattern = makeFirmwareFile(r);
  EXPECT_EQ(pattern[512 + 250], 250);
  EXPECT_EQ(pattern[512 + 251], 0);
  EXPECT_NE(Bytes(pattern.begin() + 512, pattern.begin() + 1024), Bytes(pattern.begin() + 1024, pattern.begin() + 1536))
      << "a block in the wrong place shows";
}

// Each case looks for a fragment of the message, so the rest of its wording is free to change. The
// image has 1000 bytes and the whole file 1512, which is why one byte less or more is reported as
// 1511 or 1513.
TEST(FirmwareFile, ProblemsOfAWholeFileAreNamed) {
  const Bytes good = firmware(1000);
  Bytes noMagic = good;
  noMagic[0] = 'Y';
  Bytes flipped = good;
  // Index 600 lies in the image, behind the 512 bytes of the header, so the header still reads
  // well and only the checksum disagrees.
  flipped[600] ^= 0x80;
  const struct {
    const char* what;
    Bytes file;
    const char* said;
  } cases[] = {
      {"one byte short", Bytes(good.begin(), good.end() - 1), "promises 1512 bytes, it has 1511"},
      {"one byte over", concat(good, {0}), "promises 1512 bytes, it has 1513"},
      {"no magic", noMagic, "no ZKFW"},
      {"one image bit flipped", flipped, "CRC-32"},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 511), "shorter than a firmware header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(firmwareFileProblem(c.file).find(c.said), std::string::npos) << firmwareFileProblem(c.file);
  }
}

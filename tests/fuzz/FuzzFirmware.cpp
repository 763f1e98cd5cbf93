// A firmware file is chosen by the user from anywhere: its header is read, shown on the
// page and in qxctl's description, and the image is cut into the blocks both ways of
// flashing send. Whatever the bytes, a file taken must hold its header and magic, be
// exactly the size its header states with the image's CRC-32 in it, the texts must be
// whole, and the blocks must cover exactly the image the header announces. A file refused
// as damaged still shows its header's lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Crc32.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FlashProcedure.h"

namespace {

using namespace qx::firmware;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Cuts [from, until) into blocks of `block` bytes as the flasher does and returns the bytes
// the blocks held; a block may never point outside the file.
std::uint64_t cut(const FirmwareFile& f, std::uint64_t from, std::uint64_t until, std::size_t block) {
  std::uint64_t covered = 0;
  for (std::uint64_t at = from; at < until;) {
    const auto piece = f.slice(at, static_cast<std::size_t>(std::min<std::uint64_t>(block, until - at)));
    if (piece.empty()) {
      break;
    }
    check(piece.data() >= f.bytes.data() && piece.data() + piece.size() <= f.bytes.data() + f.bytes.size());
    check(piece.data() == f.bytes.data() + at);
    covered += piece.size();
    at += piece.size();
  }
  return covered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is the modem's device type and whether any hardware is allowed; the
  // rest is the file.
  if (size == 0) {
    return 0;
  }
  const std::uint8_t deviceType = data[0] & 0x7F;
  const bool anyHardware = (data[0] & 0x80) != 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  const FirmwareCheck result = checkFirmware("fuzz.bin", bytes, deviceType, anyHardware);
  if (!result.file) {
    check(result.problem != FirmwareProblem::None);
    check(!result.problemText("fuzz.bin").empty());
    if (result.damaged) {
      check(result.problem == FirmwareProblem::WrongSize || result.problem == FirmwareProblem::WrongCrc);
      check(result.problem != FirmwareProblem::WrongSize ||
            result.damaged->bytes.size() != kHeaderSize + std::uint64_t{result.damaged->image_size});
      check(result.problem != FirmwareProblem::WrongCrc || result.actualCrc != result.damaged->image_crc);
      for (const std::string& line : result.damaged->labelLines()) {
        check(!line.empty() && line.find('\0') == std::string::npos);
      }
    }
    return 0;
  }
  const FirmwareFile& f = *result.file;
  check(result.problem == FirmwareProblem::None);
  check(f.bytes == bytes && f.bytes.size() >= kHeaderSize);
  check(std::string(f.bytes.begin(), f.bytes.begin() + 4) == "ZKFW");
  check(anyHardware || (f.hardware_type & 0x0F) == (deviceType & 0x0F));
  check(f.header().size() == kHeaderSize);
  for (const std::string& line : f.labelLines()) {
    check(!line.empty() && line.find('\0') == std::string::npos);
  }
  check(!f.versionText().empty());
  // Slices past the end are empty, whatever the offset.
  check(f.slice(f.bytes.size(), 1).empty());
  check(f.slice(std::uint64_t{1} << 40, 16).empty());
  // A file taken is whole: exactly its header's size, with its header's CRC-32.
  check(f.complete() && f.bytes.size() == kHeaderSize + std::uint64_t{f.image_size});
  check(qx::base::Crc32(std::span(f.bytes).subspan(kHeaderSize)) == f.image_crc);
  // Over the cable only the image goes in 1024-byte blocks; over the network the whole
  // file in 512-byte ones.
  const std::uint64_t image = f.image_size;
  check(cut(f, kHeaderSize, kHeaderSize + image, FlashProcedure::kLocalBlock) == image);
  check(cut(f, 0, kHeaderSize + image, FlashProcedure::kRemoteBlock) == kHeaderSize + image);
  return 0;
}

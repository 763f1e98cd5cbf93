// Any checked frame, with any code and data, reaching the reply router: every handler a
// subsystem registered (identification, restart, configuration and password, status, log,
// flashing, transparent mode) must cope with it, in any order, connected or not, in the
// middle of a read or a write.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FirmwareBytes.h"
#include "TestApp.h"

namespace {

// A small firmware file of three image blocks, written once into the test folder.
std::string firmwarePath(const qx::test::TestApp& t) {
  static const std::string path = [&t] {
    t.dir.write("fw.bin", qx::test::firmwareBytes({10, 5, 2560}));
    return (t.dir / "fw.bin").string();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qx::test::TestApp t;
  static const bool started = [] {
    t.ports.list = {{"/dev/ttyACM0", "STMicroelectronics Virtual COM Port", "STMicroelectronics", 0x0483, 0x5740}};
    t.app.search.startSearch();
    t.app.Find_deviceTimer();
    return true;
  }();
  (void)started;
  // The first byte picks what the program is doing; the rest are frames: code, length, data.
  if (size == 0) {
    return 0;
  }
  switch (data[0] % 4) {
    case 0:
      t.app.exchange.ReadFromDevice();
      break;
    case 1:
      t.app.exchange.writeBlocks({});
      break;
    case 2:
      // A flash under way, in the bootloader's part of it.
      t.app.flashing.OpenFWFileSTM(firmwarePath(t));
      t.app.flashing.Program_flashClick();
      t.app.flash.bootloaderIdentified();
      t.app.flashing.Bootloader_version(0x23, 10);
      break;
    default:
      break;
  }
  std::size_t at = 1;
  while (at + 2 <= size) {
    const std::uint8_t code = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::span<const std::uint8_t> body(data + at + 2, length);
    std::vector<std::uint8_t> frame(body.size() + 10);
    frame.resize(qx::link::encodeReplyFrame(code, body, frame));
    t.app.dispatcher.Read_Data(qx::link::FrameView{
        qx::link::kReplyMarker, code, std::span<const std::uint8_t>(frame).subspan(8, body.size()), frame});
    at += 2 + length;
  }
  t.app.TimerProgressTimer();
  t.app.Timer1Timer();
  // What would otherwise pile up over millions of inputs: the fakes' records (every write
  // to the port) and the diagnostic codes shown (the user clears them with a double click).
  t.forgetRecords();
  t.app.diagnostics.LOG_memoDblClick();
  return 0;
}

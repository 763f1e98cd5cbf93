// A .fcg file comes from anywhere (a colleague, the cloud): opening it, decoding both blocks
// into the window's controls and encoding them again must cope with any bytes.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "Fakes.h"
#include "TempDir.h"
#include "TestApp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qx::test::TestApp t;
  static const auto path = (t.dir / "fuzz.fcg").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  t.app.configFiles.Load_default();
  (void)t.app.configFiles.OpenFromFile(path);
  (void)t.app.codec.ReadConfigFromObjects();
  return 0;
}

// The reference services' choice of the newest files, by the names the update service uses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempDir.h"
#include "sim/FirmwareFile.h"
#include "sim/ServicesServer.h"

using namespace qx;

namespace {

// The version and build numbers the tests compare stand in the file name alone; the recipe sets
// just the image size and the type, which newestFirmware matches.
void writeFirmware(const test::TempDir& dir, const std::string& name, std::uint8_t type) {
  sim::FirmwareRecipe recipe;
  recipe.imageSize = 16;
  recipe.hardwareType = type;
  const auto bytes = sim::makeFirmwareFile(recipe);
  dir.write(name, std::string(bytes.begin(), bytes.end()));
}

// A prefix before "fw" is allowed, and leading zeros are dropped: "0002" reads as 2. The rejected
// names lack the "fw" part, shorten a number ("26", "1"), leave out the version or use dashes.
TEST(ServicesServer, FirmwareNamesFollowTheUpdateServicesRule) {
  const auto f = sim::parseFirmwareName("qxt402_fw5_2026_0002_01.bin");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->version, 5);
  EXPECT_EQ(f->build1, 2026);
  EXPECT_EQ(f->build2, 2);
  EXPECT_EQ(f->last, 1);
  for (const char* name :
       {"qxt402.bin", "fw5_26_0002_01.bin", "fw5_2026_0002_1.bin", "fw_2026_0002_01", "fw5-2026-0002-01"}) {
    EXPECT_FALSE(sim::parseFirmwareName(name)) << name;
  }
}

TEST(ServicesServer, NewestFirmwareIsChosenPerTypeByItsHeader) {
  test::TempDir dir;
  // This name and the next differ only in the second build number, 1 against 10, so that number
  // has to decide between them.
  writeFirmware(dir, "a_fw5_2026_0001_01.bin", 10);
  writeFirmware(dir, "b_fw5_2026_0010_01.bin", 10);
  writeFirmware(dir, "c_fw9_2026_0001_01.bin", 3);   // newer, but for another type
  dir.write("d_fw9_9999_9999_01.bin", "no header");  // not a firmware file
  EXPECT_EQ(sim::newestFirmware(dir.path(), 10), "b_fw5_2026_0010_01.bin");
  EXPECT_EQ(sim::newestFirmware(dir.path(), 3), "c_fw9_2026_0001_01.bin");
  // A type that no file carries gives an empty name, not an error.
  EXPECT_EQ(sim::newestFirmware(dir.path(), 7), "");
}

TEST(ServicesServer, NewestConfiguratorComparesVersionNumbers) {
  test::TempDir dir;
  dir.write("QXKV_Config_v1.0.9.0.exe", "");
  dir.write("QXKV_Config_v1.0.10.0.exe", "");
  dir.write("Other_v9.0.0.0.exe", "");    // no "KV"
  dir.write("QXKV_Config_v9.0.txt", "");  // no ".e" extension
  EXPECT_EQ(sim::newestConfigurator(dir.path()), "QXKV_Config_v1.0.10.0.exe");
}

}  // namespace

/*
 * Checks that a bounded file read reports how it ended, and that outside text is cut and escaped
 * to fit one line.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "base/FileRead.h"
#include "base/TextLine.h"

using namespace qx;
using Status = base::FileBytes::Status;

TEST(FileRead, EveryKindOfPathGivesItsOwnOutcomeAndNeverMoreThanTheBound) {
  test::TempDir dir;
  dir.write("four", "abcd");
  std::filesystem::create_directories(dir / "folder");
  // Over the bound, the bytes up to it are still returned: four bytes with a bound of 3 give abc
  // and TooLarge. The endless device can only pass if reading stops by itself at the bound.
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::size_t max;
    Status status;
    std::string bytes;
  } cases[] = {
      {"a file within the bound", dir / "four", 10, Status::Read, "abcd"},
      {"a file exactly at the bound", dir / "four", 4, Status::Read, "abcd"},
      {"a file beyond the bound", dir / "four", 3, Status::TooLarge, "abc"},
      {"a folder", dir / "folder", 10, Status::Folder, ""},
      {"nothing there", dir / "none", 10, Status::Missing, ""},
      {"an endless device", "/dev/zero", 100000, Status::TooLarge, std::string(100000, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = base::readFileBytes(c.path, c.max);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.bytes, c.bytes);
  }
  // The message uses the name passed in, not the path that was read.
  EXPECT_EQ(base::readFileBytes(dir / "folder", 10).problem("cfg"), "'cfg' is a folder, not a file");
}

TEST(TextLine, OutsideTextFitsOneShortLine) {
  EXPECT_EQ(base::shortLine("12a"), "12a");
  EXPECT_EQ(base::shortLine("a\nb\tc\x01"), "a\\nb\\tc\\x01");
  EXPECT_EQ(base::shortLine(std::string(100000, 'x')), std::string(60, 'x') + "...");
  // Cut after whole characters: 60 Cyrillic letters of two bytes each, then the mark.
  std::string cyrillic;
  // 70 letters make 140 bytes; the cut keeps 60 letters, 120 bytes, so it counts characters.
  for (int i = 0; i < 70; ++i)
    cyrillic += "ж";
  std::string first60;
  for (int i = 0; i < 60; ++i)
    first60 += "ж";
  EXPECT_EQ(base::shortLine(cyrillic), first60 + "...");
}

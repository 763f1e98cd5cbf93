/*
 * Exercises IniFile as a parser, an editor and a saver, and writeFileAtomically as the step that
 * puts bytes on disk. The first tests stay in memory: they parse a text, read or write keys, and
 * compare the values or the resulting text. The later ones work in a TempDir and check what a save
 * leaves behind, including the mode, a symbolic link and stray temporary files.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "base/IniFile.h"

using qx::base::IniFile;
using qx::base::parseProfileInteger;

// Names of sections and keys match whatever their case, and blanks around a key or value are
// dropped. Of two lines with the same key the first wins, so "language=second value is ignored"
// never replaces "english".
TEST(IniFile, ReadsWithProfileFileRules) {
  const qx::base::IniFile ini = qx::base::IniFile::parse(
      "; comment\r\n"
      "orphan=before any section\r\n"
      "[Settings]\r\n"
      "  Language =  english  \r\n"
      "language=second value is ignored\r\n"
      "Path=C:\\a=b\r\n"
      "Empty=\r\n"
      "[ADDRESS]\n"
      "UpdPort=0x2904\n");
  EXPECT_EQ(ini.value("settings", "LANGUAGE"), "english");
  // The first '=' ends the key and a later one belongs to the value.
  EXPECT_EQ(ini.value("Settings", "Path"), "C:\\a=b");
  // A key with nothing after '=' is present with an empty value; an absent one gives std::nullopt,
  // as the next line shows.
  EXPECT_EQ(ini.value("Settings", "Empty"), "");
  EXPECT_EQ(ini.value("Settings", "Missing"), std::nullopt);
  EXPECT_EQ(ini.value("Nowhere", "orphan"), std::nullopt);
  EXPECT_EQ(ini.readInteger("Address", "UpdPort", 1), 0x2904);
}

// A section in two parts reads as one, the first of a repeated key winning; and a write
// that moves the lines below it leaves every key readable where it now stands.
TEST(IniFile, ASectionInPartsAndWritesThatMoveLines) {
  IniFile ini = IniFile::parse(
      "[Modem]\n"
      "Port=first\n"
      "[Other]\n"
      "Speed=1\n"
      "[MODEM]\n"
      "port=second part loses\n"
      "Baud=19200\n");
  EXPECT_EQ(ini.value("modem", "PORT"), "first");
  EXPECT_EQ(ini.value("Modem", "Baud"), "19200");
  EXPECT_EQ(ini.value("Other", "Baud"), std::nullopt);
  EXPECT_EQ(ini.value("Modem", "Speed"), std::nullopt);
  for (int i = 0; i < 20; ++i) {
    ini.writeInteger("Modem", "Added" + std::to_string(i), i);
  }
  ini.writeString("Modem", "baud", "9600");
  ini.writeString("Fresh", "Key", "value");
  EXPECT_EQ(ini.value("Modem", "Port"), "first");
  EXPECT_EQ(ini.value("Modem", "Baud"), "9600");
  EXPECT_EQ(ini.value("Other", "Speed"), "1");
  EXPECT_EQ(ini.value("fresh", "KEY"), "value");
  for (int i = 0; i < 20; ++i) {
    // The default of -1 lies outside 0..19, so a lost key cannot pass for a stored number.
    EXPECT_EQ(ini.readInteger("Modem", "added" + std::to_string(i), -1), i);
  }
}

TEST(IniFile, IntegerForms) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  // A hexadecimal prefix needs at least one digit after it, and trailing letters spoil the whole
  // number. The last row has twenty digits, more than a long long holds, and gives no value
  // instead of a clipped one.
  const Case cases[] = {
      {"10500", 10500},
      {"-1", -1},
      {"0x3", 3},
      {"0X1f", 31},
      {"$FF", 255},
      {" 42 ", 42},
      {"three", {}},
      {"12a", {}},
      {"", {}},
      {"0x", {}},
      {"$", {}},
      {"+7", 7},
      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qx::base::parseProfileInteger(c.text), c.value) << c.text;
  }
}

TEST(IniFile, WritingKeepsOtherSectionsKeysAndComments) {
  qx::base::IniFile ini = qx::base::IniFile::parse(
      "[Settings]\r\n"
      "Language=russian\r\n"
      "; kept\r\n"
      "Extra=1\r\n"
      "\r\n"
      "[Passes]\r\n"
      "123456789012345=4321\r\n");
  // An existing key is replaced on its own line and takes the spelling of the write, while the
  // section header keeps its old one.
  ini.writeString("settings", "LANGUAGE", "english");
  // A new key goes after the last filled line of its section, before the blank line that parts it
  // from [Passes].
  ini.writeString("Settings", "ComPort", "/dev/ttyACM0");
  // A new section is added at the end after a blank line, and true is stored as 1.
  ini.writeBool("New", "Flag", true);
  EXPECT_EQ(ini.text(),
            "[Settings]\r\n"
            "LANGUAGE=english\r\n"
            "; kept\r\n"
            "Extra=1\r\n"
            "ComPort=/dev/ttyACM0\r\n"
            "\r\n"
            "[Passes]\r\n"
            "123456789012345=4321\r\n"
            "\r\n"
            "[New]\r\n"
            "Flag=1\r\n");
}

TEST(IniFile, KeepsLineFeedFilesInTheirStyleAndSavesAtomically) {
  qx::test::TempDir dir;
  const auto path = dir.write("a.ini", "[S]\nK=1\n");
  qx::base::IniFile ini = qx::base::IniFile::load(path);
  // The rewritten line must end in a bare line feed, like the text loaded, and not in the CR LF
  // seen in the test above.
  ini.writeInteger("S", "K", 2);
  ASSERT_TRUE(ini.save(path));
  EXPECT_EQ(dir.read("a.ini"), "[S]\nK=2\n");
  // Only the file itself is left: no temporary beside it.
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
    ++count;
  EXPECT_EQ(count, 1);
}

TEST(IniFile, SaveIntoAMissingFolderFailsAndCreatesNothing) {
  qx::test::TempDir dir;
  qx::base::IniFile ini;
  ini.writeString("S", "K", "v");
  // Saving does not create parent folders: the check below looks for the topmost one, "no".
  EXPECT_FALSE(ini.save(dir / "no/such/folder/a.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(IniFile, MissingFileReadsAsEmpty) {
  const qx::base::IniFile ini = qx::base::IniFile::load("/nonexistent/qx/config.ini");
  EXPECT_EQ(ini.readString("Settings", "Language", "russian"), "russian");
  EXPECT_EQ(ini.text(), "");
}

namespace {

// Follows a symbolic link, and masks the result to the permission bits so that it compares
// directly with the constants below.
std::filesystem::perms modeOf(const std::filesystem::path& p) {
  return std::filesystem::status(p).permissions() & std::filesystem::perms::mask;
}

}  // namespace

TEST(AtomicWrite, AFileKeepsItsModeAndANewOneTakesTheModeAsked) {
  namespace fs = std::filesystem;
  qx::test::TempDir dir;
  constexpr auto kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr auto kGroup = kPrivate | fs::perms::group_read;

  const auto existing = dir.write("existing.ini", "old");
  fs::permissions(existing, kGroup);
  // The mode passed matters just when the file is created: 0640 stays although 0600 is asked for
  // here.
  ASSERT_TRUE(qx::base::writeFileAtomically(existing, "new", kPrivate));
  EXPECT_EQ(modeOf(existing), kGroup) << "the mode a user gave a file survives a save";
  EXPECT_EQ(dir.read("existing.ini"), "new");

  ASSERT_TRUE(qx::base::writeFileAtomically(dir / "fresh.ini", "secret", kPrivate));
  EXPECT_EQ(modeOf(dir / "fresh.ini"), kPrivate);
  ASSERT_TRUE(qx::base::writeFileAtomically(dir / "fresh.ini", "secret 2"));
  EXPECT_EQ(modeOf(dir / "fresh.ini"), kPrivate) << "a private file stays private after the next save";
}

TEST(AtomicWrite, ASymbolicLinkIsWrittenThroughToItsTarget) {
  namespace fs = std::filesystem;
  qx::test::TempDir dir;
  fs::create_directories(dir / "real");
  dir.write("real/target.fcg", "old");
  // The link's target is relative to the folder of the link, not to the working directory of the
  // test.
  fs::create_symlink("real/target.fcg", dir / "link.fcg");
  ASSERT_TRUE(qx::base::writeFileAtomically(dir / "link.fcg", "new"));
  // symlink_status looks at the link itself. Renaming a new file over the link's path would leave
  // a regular file here and the old text in the target.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.fcg")));
  EXPECT_EQ(dir.read("real/target.fcg"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1)
      << "no temporary file is left beside the target";
}

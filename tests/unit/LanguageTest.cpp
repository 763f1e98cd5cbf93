/*
 * Pins down how i18n::Language finds, splits, formats and caches the texts of a language file. The
 * fixture writes small files in Windows-1251, and the tests change the language string or the file
 * between lookups to see what the next one returns. Later tests cover snapshots, the number of
 * reads from disk, and the reasons given when the file cannot be read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "TempDir.h"
#include "base/Cp1251.h"
#include "i18n/Language.h"

using namespace qx;

namespace {

// The order of the members matters: the folder and the language string must exist before lang is
// built from them. lang looks at the string at each lookup, so a test switches language by
// assigning to it.
struct LanguageFixture : ::testing::Test {
  test::TempDir dir;
  std::string language = "russian";
  i18n::Language lang{dir / "lang_qx40.lng", language};

  // Writes the language file from UTF-8 text, stored as Windows-1251 as on Windows.
  void writeFile(const std::string& utf8) {
    // Fails the test if a character has no place in Windows-1251, so a mistyped text is not taken
    // for a lookup error.
    const auto encoded = base::utf8ToCp1251(utf8);
    ASSERT_TRUE(encoded.ok);
    dir.write("lang_qx40.lng", encoded.bytes);
  }
};

}  // namespace

// The separator is two slashes and a backslash. Russian is what stands before the first one;
// English starts after it, with one character skipped, normally a blank. Hence "Да//\Yes" gives
// "es", and a second separator stays in the English text. A value without a separator serves both
// languages.
TEST_F(LanguageFixture, BilingualValuesSplitByLanguage) {
  struct Case {
    const char* value;
    const char* russian;
    const char* english;
  };
  const Case cases[] = {
      {"Да//\\ Yes", "Да", "Yes"},
      {"Да//\\Yes", "Да", "es"},
      {"Да //\\ Yes", "Да ", "Yes"},
      {"One text", "One text", "One text"},
      {"A//\\ B//\\ C", "A", "B//\\ C"},
      {"//\\ Yes", "", "Yes"},
      {"", "", ""},
      {"Да//\\", "Да", ""},
      {"Да//\\ЖYes", "Да", "Yes"},  // the skipped character may be a Cyrillic one
  };
  for (const auto& c : cases) {
    language = "russian";
    EXPECT_EQ(lang.ReadLangStr(c.value), c.russian) << c.value;
    language = "english";
    EXPECT_EQ(lang.ReadLangStr(c.value), c.english) << c.value;
  }
  language = "English";  // only the exact text selects English
  EXPECT_EQ(lang.ReadLangStr("Да//\\ Yes"), "Да");
}

TEST_F(LanguageFixture, LooksUpWindows1251FileCaseInsensitively) {
  writeFile("[Messages]\r\nM6=Конфигурация считана//\\ Configuration read\r\n[strings]\r\nSTR0=Идентификация\r\n");
  EXPECT_EQ(lang.GetMessage(6), "Конфигурация считана");
  EXPECT_EQ(lang.GetString("Strings", "Str0"), "Идентификация");
  language = "english";
  EXPECT_EQ(lang.GetMessage(6), "Configuration read");
}

TEST_F(LanguageFixture, MissingFileOrKeyGivesTheDefaults) {
  EXPECT_EQ(lang.GetMessage(16), "Message16");
  EXPECT_EQ(lang.GetMessage(38), "Message38");
  EXPECT_EQ(lang.GetString("Strings", "Str0"), "");
  // The default passes through the same split as a text of the file, so it may be bilingual too.
  EXPECT_EQ(lang.GetStringDef("Header", "Caption", "Конфигуратор//\\ Configurator"), "Конфигуратор");
  EXPECT_EQ(lang.GetListCount("OpList"), 0);
  writeFile("[Messages]\r\nM1=x\r\n");
  EXPECT_EQ(lang.GetStringDef("Messages", "M0", ""), "");
  // Here the file and its section exist and just the key is missing; the result is empty, as
  // without a file.
  EXPECT_EQ(lang.GetString("Messages", "M2"), "");
}

TEST_F(LanguageFixture, LanguageFileThatIsAFolderReadsAsMissing) {
  std::filesystem::create_directories(dir / "lang_qx40.lng");
  EXPECT_EQ(lang.GetMessage(16), "Message16");
  EXPECT_EQ(lang.open().GetListCount("OpList"), 0);
}

TEST_F(LanguageFixture, ListCounts) {
  writeFile(
      "[A]\r\nCount=0x3\r\n[B]\r\nCount=three\r\n[C]\r\nOp0=item\r\n[D]\r\nCount=2//\\ 5\r\n[E]\r\nCount=-4\r\n"
      "[F]\r\nCount=$A\r\n[G]\r\nCount=2000000000\r\n");
  // Counts take the integer forms of a profile file, so $A is 10. Text that is no number and
  // negative counts give 0, and a huge count is held to kMaxListCount, which bounds loops over the
  // list.
  EXPECT_EQ(lang.GetListCount("A"), 3);
  EXPECT_EQ(lang.GetListCount("B"), 0);
  EXPECT_EQ(lang.GetListCount("C"), 0);  // items without a count make no list
  EXPECT_EQ(lang.GetListCount("D"), 0);  // a count is never bilingual
  EXPECT_EQ(lang.GetListCount("E"), 0);
  EXPECT_EQ(lang.GetListCount("F"), 10);
  EXPECT_EQ(lang.GetListCount("G"), i18n::Language::kMaxListCount);
}

TEST_F(LanguageFixture, ValuesAreCutTo2047CharactersBeforeTheLanguageSplit) {
  // 2040 letters, 3 characters of separator and the skipped blank make 2044, which leaves 3 of the
  // 2047 for "Eng". Splitting before cutting would return the whole of "English text".
  const std::string russian(2040, 'r');
  writeFile("[S]\r\nK=" + russian + "//\\ English text\r\n");
  language = "english";
  // The separator survives the cut; only 3 characters of the English half do.
  EXPECT_EQ(lang.GetString("S", "K"), "Eng");
  writeFile("[S]\r\nK=" + std::string(3000, 'x') + "\r\n");
  EXPECT_EQ(lang.GetString("S", "K").size(), 2047U);
}

// A lookup on lang follows the disk, while the object from open() keeps its contents through a
// rewrite, a change of file and a deletion. A pass over many texts can use it to stay consistent.
TEST_F(LanguageFixture, AnEditedFileCountsAtOnceButASnapshotKeepsWhatItRead) {
  writeFile("[S]\r\nK=first\r\n");
  const auto snapshot = lang.open();
  EXPECT_EQ(lang.GetString("S", "K"), "first");
  writeFile("[S]\r\nK=second\r\n");
  EXPECT_EQ(lang.GetString("S", "K"), "second");
  EXPECT_EQ(snapshot.GetString("S", "K"), "first");
  // The same bytes again, after a different text, are not mistaken for the last read.
  writeFile("[S]\r\nK=first\r\n");
  EXPECT_EQ(lang.GetString("S", "K"), "first");
  // Another file, and then none.
  dir.write("other.lng", "[S]\r\nK=other\r\n");
  lang.setFile(dir / "other.lng");
  EXPECT_EQ(lang.GetString("S", "K"), "other");
  std::filesystem::remove(dir / "other.lng");
  EXPECT_EQ(lang.GetStringDef("S", "K", "gone"), "gone");
  EXPECT_EQ(snapshot.GetString("S", "K"), "first");
}

TEST_F(LanguageFixture, FileIsReadOnceAndAgainOnlyWhenItChangesOnDisk) {
  writeFile("[Messages]\r\nM1=Один//\\ aaaaa\r\n");
  // This check already reads the file, and the lookups that follow are served from that one
  // reading; the language can change without another because both halves are kept.
  EXPECT_EQ(lang.fileProblem(), "");
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(lang.GetMessage(1), "Один");
  }
  language = "english";
  EXPECT_EQ(lang.GetMessage(1), "aaaaa");
  EXPECT_EQ(lang.open().GetString("Messages", "M1"), "aaaaa");
  EXPECT_EQ(lang.fileReads(), 1) << "the check at start-up, 50 messages, a language switch and a caption pass";

  // The same size, written within the same clock tick: the modification time tells it apart.
  writeFile("[Messages]\r\nM1=Один//\\ bbbbb\r\n");
  const auto file = dir / "lang_qx40.lng";
  // Both texts are equally long, so the size cannot reveal the change. Moving the time on by two
  // seconds makes it visible even where the file system's clock is coarse.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  EXPECT_EQ(lang.GetMessage(1), "bbbbb");
  EXPECT_EQ(lang.GetMessage(1), "bbbbb");
  // One read for the changed file and none for the repeated lookup.
  EXPECT_EQ(lang.fileReads(), 2);
}

TEST_F(LanguageFixture, MessageFormatsAreChecked) {
  writeFile("[Messages]\r\nM16=Неизвестная команда %d//\\ Unknown command %d\r\nM17=Bad %s\r\n");
  const i18n::FormatArg code[] = {99LL};
  auto ok = lang.FormatMessage(16, code);
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "Неизвестная команда 99");
  // The text expects a string and gets a number: the result is marked as failed with a reason,
  // instead of being formatted wrongly.
  auto bad = lang.FormatMessage(17, code);
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.error.empty());
}

TEST_F(LanguageFixture, OwnMessagesFallBackToTheProgramsText) {
  writeFile("[Messages]\r\nM113=Не подключено//\\ Not connected\r\nM115=Загрузчик %s//\\ Bootloader %s\r\n");
  const i18n::FormatArg version[] = {2LL, 3LL};
  EXPECT_EQ(lang.GetMessageDef(113, "built in"), "Не подключено");
  EXPECT_EQ(lang.GetMessageDef(114, "Поиск//\\ Searching"), "Поиск");
  // A text of the file that does not take the arguments gives way to the program's own.
  EXPECT_EQ(lang.FormatMessageDef(115, "Загрузчик v%d.%d//\\ Bootloader v%d.%d", version), "Загрузчик v2.3");
  language = "english";
  EXPECT_EQ(lang.GetMessageDef(113, "built in"), "Not connected");
  EXPECT_EQ(lang.FormatMessageDef(115, "Загрузчик v%d.%d//\\ Bootloader v%d.%d", version), "Bootloader v2.3");
  const i18n::FormatArg status[] = {200LL};
  // No M117 is in the file and the default has no separator, so this text would be the same in
  // Russian.
  EXPECT_EQ(lang.FormatMessageDef(117, "Error: %d", status), "Error: 200");
}

// What keeps the file from being read is told apart: a file over 4 MiB is too large, not
// missing.
TEST_F(LanguageFixture, AFileThatCannotBeReadSaysWhy) {
  // The common start of the messages; the tests below change what stands at this one path and
  // expect the next call to notice.
  const std::string name = "the language file '" + (dir / "lang_qx40.lng").string() + "'";
  EXPECT_EQ(lang.fileProblem(), name + " is missing");
  std::filesystem::create_directory(dir / "lang_qx40.lng");
  EXPECT_EQ(lang.fileProblem(), name + " is a folder, not a file");
  std::filesystem::remove(dir / "lang_qx40.lng");
  writeFile("[Messages]\r\nM1=Да\r\n");
  EXPECT_EQ(lang.fileProblem(), "");
  // Growing the file pads it with zero bytes. The limit itself is still accepted, and one byte
  // more is refused.
  std::filesystem::resize_file(dir / "lang_qx40.lng", base::IniFile::kMaxFileBytes);
  EXPECT_EQ(lang.fileProblem(), "") << "exactly 4 MiB is read";
  std::filesystem::resize_file(dir / "lang_qx40.lng", base::IniFile::kMaxFileBytes + 1);
  EXPECT_EQ(lang.fileProblem(), name + " is too large (over 4 MiB): it is not read");
  // M1 is still in the file, but an oversized file is not read at all, so the default is returned
  // and not "Да".
  EXPECT_EQ(lang.GetMessageDef(1, "default"), "default");
}

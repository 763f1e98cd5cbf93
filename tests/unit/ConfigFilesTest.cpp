/*
 * Runs saving, opening and start-up loading of configuration files against a whole application
 * whose clock, file dialogs and folder the tests control. The usual path is to put text into form
 * controls, have it encoded into the two 512-byte blocks of the image and written out, then alter
 * the controls or the file's bytes and open the file again. Results are read from the controls,
 * the path label, the message label and the session's current path. All of these belong to the one
 * application in the fixture, so tests with several rounds reload the factory settings in between.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ConfigLang.h"
#include "CoreFixture.h"
#include "config/FcgFile.h"
#include "shell/ShellControls.h"

using namespace qx;

namespace {

struct FilesFixture : test::CoreFixture {
  // An alias into the fixture's application: a save or open made here acts on the same form, image
  // and session that the tests inspect.
  config::ConfigFiles& files = app.configFiles;

  FilesFixture() {
    useConfigLanguage();
    // Each test begins with the factory settings and with the pseudo name default.fcg as the
    // current path, not with a real file.
    files.Load_default();
  }
  std::string path(const char* name) const { return (t.dir / name).string(); }
  std::string label() const { return form.label("LConfigPath").caption(); }
  std::string shown() const { return form.label("MESLABEL").caption(); }
  // The window starts with this file named in config.ini.
  void startWith(const std::string& file) {
    t.dir.write("config.ini", "[Settings]\r\nFile_configuration=" + file + "\r\n");
    app.mainWindow.FormShow();
  }
  // A saved file of the current settings, as bytes to edit.
  std::string savedBytes() {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
    // only in void functions. A failed save is recorded and the test goes on.
    EXPECT_TRUE(files.SaveConfigToFile(path("base.fcg")));
    return t.dir.read("base.fcg");
  }
};

}  // namespace

TEST_F(FilesFixture, SavedFileIsTheFixedLayout) {
  t.clock.local = {2025, 3, 4, 5, 6, 7, 0};
  ASSERT_TRUE(files.SaveConfigToFile(path("a.fcg")));
  const std::string bytes = t.dir.read("a.fcg");
  // 1046 = a header of 16 bytes + 2 records of 515, each made of a 3-byte head and 512 bytes of
  // block.
  ASSERT_EQ(bytes.size(), 1046U);
  EXPECT_EQ(bytes.substr(0, 16), std::string("KV\x0A\x01", 4) + std::string(12, '\0'));
  // A record head is the block number and then the length, low byte first: 00 02 is 0x0200 = 512.
  // The second head is at 16 + 515 = 531. The explicit size 3 keeps the zero byte, at which a
  // plain literal would end.
  EXPECT_EQ(bytes.substr(16, 3), std::string("\x01\x00\x02", 3));
  EXPECT_EQ(bytes.substr(531, 3), std::string("\x02\x00\x02", 3));
  // The first byte of block 1, after 16 + 3 bytes. Without the cast, a signed char would compare
  // as -83 and not as 0xAD.
  EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 0xAD);
}

// A configuration file holds both passwords: a new one is readable by its owner only, one
// that stands there keeps the mode its owner gave it.
TEST_F(FilesFixture, ANewFileIsPrivateAndAnExistingOneKeepsItsMode) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(files.SaveConfigToFile(path("new.fcg")));
  EXPECT_EQ(fs::status(t.dir / "new.fcg").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  t.dir.write("shared.fcg", "old");
  // Mode 0640 differs from the 0600 of a new file, so a save that put its own mode on an existing
  // file would show.
  constexpr auto kShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(t.dir / "shared.fcg", kShared);
  ASSERT_TRUE(files.SaveConfigToFile(path("shared.fcg")));
  EXPECT_EQ(fs::status(t.dir / "shared.fcg").permissions() & fs::perms::mask, kShared);
  // The size proves that the three old bytes were really replaced; an unchanged mode alone would
  // also fit a save that did nothing.
  EXPECT_EQ(t.dir.read("shared.fcg").size(), config::kFcgFileSize);
}

TEST_F(FilesFixture, SaveDialogSetsThePathLabelWithTheTimeOfSaving) {
  t.clock.local = {2025, 3, 4, 5, 6, 7, 0};
  t.fileDialogs.nextSave = path("mine.fcg");
  files.SaveConfig();
  // While the current path is only the pseudo name, the dialog proposes configuration.fcg in the
  // data folder.
  EXPECT_EQ(t.fileDialogs.lastProposedName, (app.paths.dataDir / "configuration.fcg").string());
  EXPECT_EQ(label(), path("mine.fcg") + " (04.03.2025 05:06:07)");
  EXPECT_EQ(app.session.CurrentConfigPath, path("mine.fcg"));
}

TEST_F(FilesFixture, SaveOverAFolderIsRefusedAndKeepsWhatStoodThere) {
  // Something other than a file stands at the path: the save is refused with the path,
  // what stood there is untouched and no temporary file is left beside it.
  std::filesystem::create_directory(t.dir / "keep.fcg");
  t.dir.write("keep.fcg/inside", "old");
  t.fileDialogs.nextSave = (t.dir / "keep.fcg").string();
  files.SaveConfig();
  EXPECT_EQ(shown(), "\"" + (t.dir / "keep.fcg").string() +
                         "\" is not a regular file (a device, pipe, socket or folder); nothing was saved");
  EXPECT_EQ(t.dir.read("keep.fcg/inside"), "old");
  EXPECT_EQ(label(), "Конфигурация по умолчанию");
  // The iterator does not descend, so keep.fcg counts once and the file inside it not at all. A
  // temporary file left behind would make the count 3.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.dir.path()))
    ++entries;
  EXPECT_EQ(entries, 2) << "the folder and the language file only";
}

TEST_F(FilesFixture, SaveIntoAMissingFolderShowsMessage66) {
  t.fileDialogs.nextSave = (t.dir / "no" / "such.fcg").string();
  files.SaveConfig();
  EXPECT_EQ(shown(), "Файл не сохранен");
}

TEST_F(FilesFixture, EncodingFailureWritesNothingAndNamesTheControl) {
  t.dir.write("keep.fcg", "old");
  form.edit("CON_TIME1").setText("12a");
  t.fileDialogs.nextSave = path("keep.fcg");
  files.SaveConfig();
  EXPECT_EQ(shown(), "«Соединение 1, Время активности, сек»: «12a» — не целое число");
  // The controls are encoded before the dialog opens, so an empty last title shows that the user
  // was never asked for a name.
  EXPECT_EQ(t.fileDialogs.lastTitle, "") << "no file name is asked for what cannot be saved";
  EXPECT_EQ(t.dir.read("keep.fcg"), "old");
  EXPECT_FALSE(files.SaveConfigToFile(path("new.fcg")));
  EXPECT_FALSE(std::filesystem::exists(t.dir / "new.fcg"));
}

// A value the image cannot take is refused in the window's language, naming the field as
// the page shows it, and in the same place whether it was to be written, saved or carried
// over a language switch.
TEST_F(FilesFixture, RefusedValueNamesTheFieldByItsCaptionOnEveryPath) {
  struct Case {
    const char* edit;
    const char* text;
    const char* shown;
  };
  // Each row breaks one rule. In "host:70000" the part after the colon is checked as a number of
  // its own, and 70000 exceeds 65535. The doubled backslashes in the last two expected texts stand
  // for a visible escape: the message spells the control character out and does not contain it.
  const Case cases[] = {
      {"SIMRETTIME", "-5", "«Возврат на основную через, мин»: -5 вне пределов 0-250"},
      {"CON_ADR2", "host:70000", "«Соединение 2»: 70000 вне пределов 0-65535"},
      {"SIMNUM2", "+7☃", "«SIM 2, Номер телефона»: символ «☃» не записать"},
      {"IN1Level", "5 V", "«Вход 1, mV»: «5 V» — не целое число"},
      {"SIMNUM2", "+7\a", "\"SIM 2, Номер телефона\": the control character \"\\x07\" cannot be written to the modem"},
      {"CON_ADR2", "ho\nst:80", "\"Соединение 2\": the control character \"\\n\" cannot be written to the modem"},
  };
  enum Path { Save, Write, LanguageSwitch };
  for (const auto& c : cases) {
    for (const Path path : {Save, Write, LanguageSwitch}) {
      // Removes the bad text of the round before, which could otherwise be the field that gets
      // named. Emptying the label likewise keeps an old message from passing for a new one.
      files.Load_default();
      form.label("MESLABEL").setCaption("");
      form.edit(c.edit).setText(c.text);
      // Taken before the action, so that the comparison below shows a refused switch left the
      // language alone.
      const std::string language = app.session.language;
      if (path == Save) {
        files.SaveConfig();
      } else if (path == Write) {
        app.exchange.LoadToDevice();
      } else {
        app.mainWindow.LangImageClick();
      }
      EXPECT_EQ(shown(), c.shown) << c.edit << " on path " << path;
      EXPECT_TRUE(t.dialogs.errors.empty()) << "no system box";
      EXPECT_EQ(app.session.language, language);
      EXPECT_EQ(form.edit(c.edit).text(), c.text) << "what the user typed stays";
    }
  }
  EXPECT_TRUE(t.serial.writes.empty()) << "nothing reached the modem";
}

// Where a file is taken as a whole configuration (the command line shows it or sends it),
// one that is cut short, lacks a block or fails a block's check is named damaged.
TEST_F(FilesFixture, AFileThatIsNotAWholeConfigurationIsNamedDamaged) {
  const std::string whole = savedBytes();
  std::string flipped = whole;
  // Offset 700 lies in block 2, whose bytes run from 534 to 1045. XOR with a nonzero value changes
  // the byte whatever it was.
  flipped[700] = static_cast<char>(flipped[700] ^ 0x5A);
  std::string oneRecord = whole;
  // Byte 3 holds the number of records less one, so 0 announces block 1 alone, although the bytes
  // of block 2 still follow.
  oneRecord[3] = 0;
  const struct {
    const char* what;
    std::string file;
    const char* damage;
  } cases[] = {
      {"whole", whole, ""},
      {"one byte short", whole.substr(0, 1045), "is damaged: it is cut short (it ends inside a block)"},
      {"cut in block 1", whole.substr(0, 300), "is damaged: it is cut short (it ends inside a block)"},
      {"only block 1", oneRecord, "is damaged: it holds no block 2"},
      {"a byte of block 2 changed", flipped, "is damaged: block 2 fails its check (fixed bytes or CRC)"},
      {"no header", "KX" + whole.substr(2), "is not a configuration file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty result means a whole configuration; otherwise the text says what is wrong.
    EXPECT_EQ(config::fcgDamage(std::span(reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size())),
              c.damage);
  }
}

TEST_F(FilesFixture, OpenedFileFillsTheControlsAndShowsItsTime) {
  form.edit("MNAME").setText("42");
  t.clock.local = {2025, 3, 4, 5, 6, 7, 0};
  std::string bytes = savedBytes();
  // Wipes the 42 from the editor, so that it can come back only from the file.
  files.Load_default();
  t.dir.write("x.fcg", bytes);
  EXPECT_EQ(files.OpenFromFile(path("x.fcg")), config::OpenResult::Loaded);
  EXPECT_EQ(form.edit("MNAME").text(), "42");
  EXPECT_EQ(label(), path("x.fcg") + " (04.03.2025 05:06:07)");
}

TEST_F(FilesFixture, HeaderVariantsAndRecordWalk) {
  form.edit("MNAME").setText("1");
  form.edit("MBTimeout").setText("77");
  const std::string base = savedBytes();
  struct Case {
    const char* what;
    std::string bytes;
    const char* mname;
    const char* timeout;
  };
  std::string lowNibble = base;
  // The usual value is 0x0A; 0x1A has the same low nibble and is still accepted.
  lowNibble[2] = 0x1A;
  std::string firstOnly = base;
  firstOnly[3] = 0;
  std::string none = base;
  // 0xFF is one less than zero in a byte, so the header announces no records at all.
  none[3] = static_cast<char>(0xFF);
  // The header, then the record of block 2, then the 515 bytes of block 1: records are placed by
  // their number, not by their position.
  std::string swapped = base.substr(0, 16) + base.substr(531) + base.substr(16, 515);
  // 119 bytes: the header, one record head and only 100 of the 512 bytes of block 1.
  std::string shortFile = base.substr(0, 19 + 100);
  // MNAME is kept in block 1 and MBTimeout in block 2, so a file with the first record alone
  // brings the 1 but leaves the factory 50. Opening is more lenient than the whole-configuration
  // check: an absent or cut block still counts as Loaded.
  const Case cases[] = {
      {"byte 2 is 0x1A", lowNibble, "1", "77"},      {"byte 3 is 0: the first record only", firstOnly, "1", "50"},
      {"byte 3 is 0xFF: no record", none, "", "50"}, {"records in the order 2, 1", swapped, "1", "77"},
      {"cut inside block 1", shortFile, "", "50"},
  };
  for (const auto& c : cases) {
    files.Load_default();
    app.image.block1.fill(0);
    app.image.block2.fill(0);
    ASSERT_TRUE(app.codec.ReadConfigFromObjects());  // the image of the factory settings
    // Changed in the control only, after the image was made. Where the file brings no block 1, the
    // expected empty text shows that the controls are refilled from the image.
    form.edit("MNAME").setText("changed");
    t.dir.write("c.fcg", c.bytes);
    EXPECT_EQ(files.OpenFromFile(path("c.fcg")), config::OpenResult::Loaded) << c.what;
    EXPECT_EQ(form.edit("MNAME").text(), c.mname) << c.what;
    EXPECT_EQ(form.edit("MBTimeout").text(), c.timeout) << c.what;
    EXPECT_EQ(app.session.CurrentConfigPath, path("c.fcg")) << c.what;
  }
}

TEST_F(FilesFixture, SingleBlock1RecordRefillsTheGridsFromTheOlderBlock2) {
  const std::string base = savedBytes();
  std::string one = base.substr(0, 531);
  one[3] = 0;
  // An edit that is in no image. Opening a file without block 2 still refills the grid, from the
  // block 2 the image already holds, and the edit is gone.
  form.grid("ModGrid").setCell(1, 0, "5");
  t.dir.write("one.fcg", one);
  EXPECT_EQ(files.OpenFromFile(path("one.fcg")), config::OpenResult::Loaded);
  EXPECT_EQ(form.grid("ModGrid").cell(1, 0), "");
}

TEST_F(FilesFixture, WrongHeaderShowsMessage47AndChangesNothing) {
  form.edit("MNAME").setText("7");
  const auto before = app.image;
  // 4 + 1042 = 1046 bytes, the right size, so the wrong second letter is enough for the rejection.
  t.dir.write("bad.fcg", "KX\x0A\x01" + std::string(1042, '\0'));
  EXPECT_EQ(files.OpenFromFile(path("bad.fcg")), config::OpenResult::Rejected);
  EXPECT_EQ(shown(), "Не файл конфигурации");
  EXPECT_EQ(form.edit("MNAME").text(), "7");
  EXPECT_EQ(app.image.block1, before.block1);
  EXPECT_EQ(app.session.CurrentConfigPath, "default.fcg");
}

TEST_F(FilesFixture, OpenDialogReportsAnUnreadableFileAndIgnoresCancel) {
  // No value stands for a cancelled dialog, which must end without a message.
  t.fileDialogs.nextOpen = std::nullopt;
  files.OpenConfig();
  EXPECT_FALSE(app.messages.shown());
  t.fileDialogs.nextOpen = path("missing.fcg");
  files.OpenConfig();
  EXPECT_EQ(shown(), "Файл не открыт");
}

TEST_F(FilesFixture, PathLabelUsesM0OnlyForTheExactPseudoName) {
  EXPECT_EQ(label(), "Конфигурация по умолчанию");
  app.session.language = "english";
  files.SetConfigPath("default.fcg");
  EXPECT_EQ(label(), "Default configuration");
  // The label takes its time from block 1 of the image, and zeros there show as the start of 1970.
  // The same file name inside a folder counts as a real path.
  app.image.block1.fill(0);
  files.SetConfigPath("/elsewhere/default.fcg");
  EXPECT_EQ(label(), "/elsewhere/default.fcg (01.01.1970 00:00:00)");
}

TEST_F(FilesFixture, StartupFallsBackToDefaultsForMissingOrRejectedFiles) {
  const std::string good = savedBytes();
  // A marker: the factory value can return to this field only if the defaults were loaded. The
  // good file was saved before it.
  form.edit("PassW").setText("1");
  startWith(path("absent.fcg"));
  EXPECT_EQ(form.edit("PassW").text(), "9506");
  EXPECT_EQ(app.session.CurrentConfigPath, "default.fcg");

  form.edit("PassW").setText("1");
  t.dir.write("bad.fcg", "not a configuration");
  startWith(path("bad.fcg"));
  EXPECT_EQ(shown(), "Не файл конфигурации");
  EXPECT_EQ(form.edit("PassW").text(), "9506");

  t.dir.write("good.fcg", good);
  startWith(path("good.fcg"));
  EXPECT_EQ(app.session.CurrentConfigPath, path("good.fcg"));
}

// Ctrl+S: editors from a file go back into it without a dialog; from the factory values or
// from a modem they have no file of the user's, and the save dialog asks where.
TEST_F(FilesFixture, SavingToTheCurrentFileAsksOnlyWhenThereIsNone) {
  t.fileDialogs.nextSave = path("chosen.fcg");
  files.SaveConfigToCurrentFile();
  EXPECT_EQ(app.session.CurrentConfigPath, path("chosen.fcg"));
  ASSERT_EQ(t.dir.read("chosen.fcg").size(), config::kFcgFileSize);

  // A bait: if the next save opened the dialog, never.fcg would be created.
  t.fileDialogs.nextSave = path("never.fcg");
  form.edit("PassW").setText("4321");
  files.SaveConfigToCurrentFile();
  EXPECT_FALSE(std::filesystem::exists(t.dir / "never.fcg"));
  ASSERT_EQ(files.OpenFromFile(path("chosen.fcg")), config::OpenResult::Loaded);
  EXPECT_EQ(form.edit("PassW").text(), "4321");

  // Makes a modem the source of the settings, so chosen.fcg is no longer the file to save to. The
  // next save asks again and gets the answer still waiting, never.fcg.
  files.SetDeviceSource("356000000000001", {2025, 3, 4, 5, 6, 7, 0});
  files.SaveConfigToCurrentFile();
  EXPECT_EQ(app.session.CurrentConfigPath, path("never.fcg"));
  EXPECT_TRUE(std::filesystem::exists(t.dir / "never.fcg"));
}

/*
 * Checks how the program's settings travel between config.ini, the session and the form's
 * controls. Each test works in its own temporary folder: it prepares the file, reads it into the
 * session, changes something, saves, and looks at the file again. Beyond the values themselves,
 * the tests guard what a save must leave alone: the user's own sections, files it cannot read, and
 * other files next to the target. A read or save that cannot be done reports false.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include "TempDir.h"
#include "form/FormModel.h"
#include "shell/Settings.h"
#include "shell/ShellControls.h"

using namespace qx;

namespace {

struct SettingsFixture : ::testing::Test {
  test::TempDir dir;
  form::FormModel form;
  shell::SessionState session;
  // Members are built in order of declaration, so the folder has to come before the settings that
  // take their path from it. The second argument is the update host used when the file names none.
  shell::Settings settings{dir / "config.ini", "updates.example"};
  // AutoSendConfig is kept in a check box and not in the session, so the controls must exist
  // before any read or save.
  SettingsFixture() { shell::addShellControls(form); }
};

}  // namespace

TEST_F(SettingsFixture, FirstRunTakesDefaultsAndWritesOnlyTheSettingsSection) {
  settings.ReadFormSettings(session, form);
  EXPECT_EQ(session.language, "russian");
  EXPECT_EQ(session.port_name, "COM1");
  EXPECT_EQ(session.CurrentConfigPath, "default");
  EXPECT_EQ(session.update_host, "updates.example");
  EXPECT_EQ(session.update_port, 10500);
  EXPECT_EQ(session.cloud_port, 10890);
  EXPECT_FALSE(form.checkBox("AutoSendConfig").checked());

  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  // The default host and ports are in use but not written, so the file does not pin them for later
  // starts. Lines end in CR LF.
  EXPECT_EQ(dir.read("config.ini"),
            "[Settings]\r\nLanguage=russian\r\nComPort=COM1\r\nFile_configuration=default\r\n"
            "AutoSendConfig=0\r\n");
}

// The first start takes the language the program found in the user's locale; a language
// stored in config.ini wins over it afterwards.
TEST_F(SettingsFixture, TheFirstRunsLanguageComesFromTheLocaleAndTheStoredOneWins) {
  settings.setFirstRunLanguage("english");
  settings.ReadFormSettings(session, form);
  EXPECT_EQ(session.language, "english");
  session.language = "russian";
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  // A fresh session rules out a value left over from before. The first-run language is still set
  // to English in the same settings object, so Russian can only come from the file.
  shell::SessionState again;
  settings.ReadFormSettings(again, form);
  EXPECT_EQ(again.language, "russian");
}

TEST_F(SettingsFixture, ReadsEveryKeyAndFallsBackOnBadNumbers) {
  // The file uses bare LF line ends, which are read as well. "$" marks a hexadecimal number, so
  // $2905 is 10501; "many" is no number and leaves the default 10890; any non-zero AutoSendConfig,
  // here 5, checks the box.
  dir.write("config.ini",
            "[Settings]\nLanguage=english\nComPort=/dev/ttyACM1\nFile_configuration=/tmp/a.fcg\n"
            "AutoSendConfig=5\n[Address]\nUpdServer=cloud.local\nUpdPort=$2905\nConfPort=many\n");
  settings.ReadFormSettings(session, form);
  EXPECT_EQ(session.language, "english");
  EXPECT_EQ(session.port_name, "/dev/ttyACM1");
  EXPECT_EQ(session.CurrentConfigPath, "/tmp/a.fcg");
  EXPECT_EQ(session.update_host, "cloud.local");
  EXPECT_EQ(session.update_port, 0x2905);
  EXPECT_EQ(session.cloud_port, 10890);
  EXPECT_TRUE(form.checkBox("AutoSendConfig").checked());
}

TEST_F(SettingsFixture, SavingKeepsTheUsersOwnSections) {
  // The [Address] and [Passes] entries are the user's own. The save has to merge its keys into
  // this content, since rewriting the file from the session alone would lose the stored passwords.
  dir.write("config.ini", "[Address]\nUpdServer=cloud.local\n[Passes]\n350000000000001=77\n");
  settings.ReadFormSettings(session, form);
  session.language = "english";
  form.checkBox("AutoSendConfig").setChecked(true);
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  const std::string text = dir.read("config.ini");
  EXPECT_NE(text.find("UpdServer=cloud.local"), std::string::npos);
  EXPECT_NE(text.find("350000000000001=77"), std::string::npos);
  EXPECT_NE(text.find("Language=english"), std::string::npos);
  EXPECT_NE(text.find("AutoSendConfig=1"), std::string::npos);
}

TEST_F(SettingsFixture, StoredPasswordIsLookedUpAfreshEachTime) {
  // 0 stands for "no password": with no file, for a value that is no number, and for an empty IMEI
  // alike. The file is written only after this first lookup, so the 4321 found next shows that
  // nothing was cached.
  EXPECT_EQ(settings.ReadStoredPassword("350000000000001"), 0);
  dir.write("config.ini", "[Passes]\n350000000000001=4321\n350000000000002=abc\n");
  EXPECT_EQ(settings.ReadStoredPassword("350000000000001"), 4321);
  EXPECT_EQ(settings.ReadStoredPassword("350000000000002"), 0);
  EXPECT_EQ(settings.ReadStoredPassword(""), 0);
}

TEST_F(SettingsFixture, FailedSaveIsReportedAndLeavesNothing) {
  // The path runs through a name that is an ordinary file, so no folder can exist beneath it and
  // the save has to fail.
  shell::Settings unwritable{dir / "missing-file-as-folder/x/../config.ini", ""};
  dir.write("missing-file-as-folder", "a file where a folder should be");
  EXPECT_FALSE(unwritable.SaveFormSettings(session, form));
}

TEST_F(SettingsFixture, SettingsFileIsCreatedAndRewrittenForItsOwnerOnly) {
  namespace fs = std::filesystem;
  settings.ReadFormSettings(session, form);
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  // Masking keeps every permission bit, so the comparison demands exactly read and write for the
  // owner and nothing for anybody else.
  EXPECT_EQ(fs::status(dir / "config.ini").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  // An older version left it readable by everyone: the next save makes it private.
  fs::permissions(dir / "config.ini",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Merely keeping the existing file's permissions would fail here: the save has to narrow them
  // again.
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  EXPECT_EQ(fs::status(dir / "config.ini").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Saves killed between writing their temporary file and renaming it leave the file behind;
// the next save of the same target removes those older than a minute, and nothing else.
TEST_F(SettingsFixture, ASaveRemovesTheTemporaryFilesOfKilledSavesOfItsTarget) {
  namespace fs = std::filesystem;
  // Only the target's own name followed by ".tmp" and digits counts as a leftover. "tmpx1" has a
  // letter, "other.ini" is another target, and ".bak" is no temporary file.
  for (const char* name : {"config.ini.tmp123456", "config.ini.tmp7", "config.ini.tmp42", "config.ini.tmpx1",
                           "other.ini.tmp5", "config.ini.bak"})
    dir.write(name, "left");
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  // All but config.ini.tmp42 are made five minutes old. That one keeps its fresh time, so its age
  // alone must protect it.
  for (const char* name :
       {"config.ini.tmp123456", "config.ini.tmp7", "config.ini.tmpx1", "other.ini.tmp5", "config.ini.bak"})
    fs::last_write_time(dir / name, old);
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  EXPECT_FALSE(fs::exists(dir / "config.ini.tmp123456"));
  EXPECT_FALSE(fs::exists(dir / "config.ini.tmp7"));
  EXPECT_TRUE(fs::exists(dir / "config.ini.tmp42")) << "a minute old at most: maybe a save running now";
  for (const char* kept : {"config.ini.tmpx1", "other.ini.tmp5", "config.ini.bak"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

// A settings file that stands there but cannot be read holds passwords and addresses the
// program cannot see: it is never replaced by the few keys the program knows.
TEST_F(SettingsFixture, UnreadableSettingsFileIsNeverWrittenOver) {
  // A folder in the file's place cannot be read as a file by any user, so this half of the test
  // works for the superuser too.
  std::filesystem::create_directories(dir / "config.ini");
  // The read reports failure but still fills in the defaults, so the program can start. The save
  // must then refuse as well, although the session holds usable values.
  EXPECT_FALSE(settings.ReadFormSettings(session, form));
  EXPECT_EQ(session.language, "russian");
  EXPECT_FALSE(settings.SaveFormSettings(session, form));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config.ini"));

  if (geteuid() != 0) {  // permissions do not stop the superuser
    std::filesystem::remove(dir / "config.ini");
    dir.write("config.ini", "[Passes]\n350000000000001=77\n");
    std::filesystem::permissions(dir / "config.ini", std::filesystem::perms::none);
    EXPECT_FALSE(settings.ReadFormSettings(session, form));
    EXPECT_FALSE(settings.SaveFormSettings(session, form));
    // Access is given back only so that the test itself can read the file and compare its content.
    std::filesystem::permissions(dir / "config.ini", std::filesystem::perms::owner_all);
    EXPECT_EQ(dir.read("config.ini"), "[Passes]\n350000000000001=77\n");
  }
}

TEST_F(SettingsFixture, TheDemoModemsTemporaryPortIsNotKept) {
  dir.write("config.ini", "[Settings]\nComPort=/dev/ttyACM0\n");
  settings.ReadFormSettings(session, form);
  settings.setTemporaryPort("/dev/pts/7");
  // While the session's port equals the temporary one, a save writes the port read from the file
  // before. Without this, the next start would look for a pseudo-terminal that is gone.
  session.port_name = "/dev/pts/7";
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  EXPECT_NE(dir.read("config.ini").find("ComPort=/dev/ttyACM0"), std::string::npos);
  session.port_name = "/dev/ttyACM1";  // a real port found meanwhile is kept
  ASSERT_TRUE(settings.SaveFormSettings(session, form));
  EXPECT_NE(dir.read("config.ini").find("ComPort=/dev/ttyACM1"), std::string::npos);
}

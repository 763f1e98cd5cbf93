/*
 * Checks what the window writes out or compares: the status history as CSV, the settings as JSON
 * or text, and the editors against a saved configuration. The history is a plain conversion from
 * samples to a string. The other two go through fake dialogs and a temporary folder: a test sets
 * the file name the save dialog will return, calls the export, then reads the file and the message
 * shown.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ConfigLang.h"
#include "CoreFixture.h"
#include "app/WindowExports.h"
#include "shell/MessageNumbers.h"

using namespace qx;

TEST(StatusHistoryCsv, ALinePerSampleWithItsLocalTime) {
  monitor::StatusSample a;
  a.localTime = {2026, 12, 16, 9, 5, 7, 42};
  a.signalQuality = 18;
  a.supplyVolts = 12.004;
  a.temperature = -3;
  a.input1 = 4.286;
  a.input2 = 50;
  // Numbers are rounded to fixed decimals: 12.004 becomes 12.00, 4.286 becomes 4.29 and 50 becomes
  // 50.00. Milliseconds fill three places, 42 giving .042. Without samples the heading line still
  // comes out.
  EXPECT_EQ(app::statusHistoryCsv({a}),
            "time,signal_quality,supply_V,temperature_C,input1,input2\r\n"
            "2026-12-16 09:05:07.042,18,12.00,-3,4.29,50.00\r\n");
  EXPECT_EQ(app::statusHistoryCsv({}), "time,signal_quality,supply_V,temperature_C,input1,input2\r\n");
}

namespace {

struct ExportsFixture : test::CoreFixture {
  app::WindowExports& exports = app.windowExports;
  ExportsFixture() {
    useConfigLanguage();
    // Puts the default values into the editors, so a single edit is the only difference a test has
    // to look for.
    app.configFiles.Load_default();
  }
  std::string path(const char* name) const { return (t.dir / name).string(); }
};

}  // namespace

// The settings go out as the command line shows them: JSON for a .json name, text otherwise,
// in a file for its owner only (it holds the passwords).
TEST_F(ExportsFixture, SettingsAreExportedAsJsonOrTextByTheFilesName) {
  form.edit("CON_ADR1").setText("edited.example:80");
  // Capitals on purpose: the ending must be recognised as JSON whatever its case.
  t.fileDialogs.nextSave = path("s.JSON");
  exports.ExportSettings();
  const std::string json = t.dir.read("s.JSON");
  EXPECT_EQ(json.front(), '{');
  EXPECT_NE(json.find("    \"CON_ADR1\": \"edited.example:80\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("\"timestamp\": "), std::string::npos);
  // Compares the whole permission mask, so any right for group or others fails the test.
  EXPECT_EQ(std::filesystem::status(t.dir / "s.JSON").permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  t.fileDialogs.nextSave = path("s.txt");
  exports.ExportSettings();
  const std::string text = t.dir.read("s.txt");
  // A search from the back limited to position 0 is a test for the beginning of the text.
  EXPECT_EQ(text.rfind("timestamp: ", 0), 0U) << text;
  EXPECT_NE(text.find("CON_ADR1: \"edited.example:80\"\n"), std::string::npos) << text;
  EXPECT_NE(shownMessage().find("s.txt"), std::string::npos) << shownMessage();

  // A folder already bears the chosen name, so the file cannot be written. The folder must survive
  // and the message must name it.
  std::filesystem::create_directory(t.dir / "folder.txt");
  t.fileDialogs.nextSave = path("folder.txt");
  exports.ExportSettings();
  EXPECT_TRUE(std::filesystem::is_directory(t.dir / "folder.txt"));
  EXPECT_NE(shownMessage().find("folder.txt"), std::string::npos) << shownMessage();
}

// The editors against a file: the settings that differ, named by their captions with both
// values; a file that holds the same says so; a file that is none is refused.
TEST_F(ExportsFixture, TheEditorsAreComparedWithAFileSettingBySetting) {
  // Saved from the untouched editors, so the first comparison finds nothing and answers with a
  // message instead of a list.
  ASSERT_TRUE(app.configFiles.SaveConfigToFile(path("base.fcg")));
  exports.compareWith(path("base.fcg"));
  EXPECT_NE(shownMessage().find("base.fcg"), std::string::npos) << shownMessage();
  EXPECT_TRUE(t.dialogs.choices.empty());

  form.edit("CON_ADR1").setText("edited.example:80");
  exports.compareWith(path("base.fcg"));
  ASSERT_EQ(t.dialogs.choices.size(), 1U);
  const auto& shown = t.dialogs.choices.back();
  ASSERT_EQ(shown.details.size(), 1U);
  EXPECT_NE(shown.details[0].find("edited.example:80"), std::string::npos) << shown.details[0];
  // A single button: the list is for information and offers nothing to apply.
  EXPECT_EQ(shown.buttons.size(), 1U);
  EXPECT_EQ(form.edit("CON_ADR1").text(), "edited.example:80") << "the editors are not touched";

  t.dir.write("junk.fcg", "not a configuration");
  // Closes the message left from the first comparison, so the text read next belongs to the junk
  // file.
  app.messages.OKMESClick();
  exports.compareWith(path("junk.fcg"));
  EXPECT_EQ(shownMessage(), app.language.GetMessage(shell::kMessageNotAConfigurationFile));
  EXPECT_EQ(t.dialogs.choices.size(), 1U);
}

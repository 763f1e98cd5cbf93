#include <gtest/gtest.h>

#include <filesystem>

#include "ConfigLang.h"
#include "CoreFixture.h"
#include "shell/MessageNumbers.h"
#include "shell/RecentFiles.h"

using namespace qx;

namespace {

struct RecentFixture : test::CoreFixture {
  RecentFixture() { useConfigLanguage(); }
  std::string path(const std::string& name) const { return (t.dir / name).string(); }
  // A configuration file of the factory values.
  std::string saved(const std::string& name) {
    app.configFiles.Load_default();
    EXPECT_TRUE(app.configFiles.SaveConfigToFile(path(name)));
    return path(name);
  }
  const std::vector<std::string>& recent() const { return app.session.recent_files; }
};

}  // namespace

TEST(RecentFiles, NewestFirstEachOnceAtMostEight) {
  std::vector<std::string> list;
  for (int i = 1; i <= 10; ++i) {
    shell::rememberRecentFile(list, "/f" + std::to_string(i));
  }
  shell::rememberRecentFile(list, "/f5");
  shell::rememberRecentFile(list, "");
  EXPECT_EQ(list, (std::vector<std::string>{"/f5", "/f10", "/f9", "/f8", "/f7", "/f6", "/f4", "/f3"}));
  shell::forgetRecentFile(list, "/f9");
  EXPECT_EQ(list.size(), 7U);
  EXPECT_EQ(list[2], "/f8");
}

// Opened and saved files head the list; one that cannot be opened says so and leaves it; the
// list survives in config.ini in its order.
TEST_F(RecentFixture, OpenedAndSavedFilesAreRememberedAcrossStarts) {
  const std::string a = saved("a.fcg");
  const std::string b = saved("b.fcg");
  app.configFiles.OpenConfigFile(a);
  t.fileDialogs.nextSave = path("c.fcg");
  app.configFiles.SaveConfig();
  EXPECT_EQ(recent(), (std::vector<std::string>{path("c.fcg"), a}));
  app.configFiles.OpenConfigFile(b);
  std::filesystem::remove(a);
  EXPECT_EQ(app.configFiles.OpenConfigFile(a), config::OpenResult::NotOpened);
  EXPECT_EQ(shownMessage(), app.language.GetMessage(shell::kMessageFileNotOpened));
  EXPECT_EQ(recent(), (std::vector<std::string>{b, path("c.fcg")}));

  ASSERT_TRUE(app.settings.SaveFormSettings(app.session, app.form));
  shell::SessionState again;
  app.settings.ReadFormSettings(again, app.form);
  EXPECT_EQ(again.recent_files, recent());
}

// qxconf FILE.fcg opens that file instead of the one config.ini names; a file that does not
// open says why and the window starts as it would without it.
TEST_F(RecentFixture, TheFileNamedAtStartIsOpenedInsteadOfTheLastOne) {
  const std::string last = saved("last.fcg");
  const std::string named = saved("named.fcg");
  t.dir.write("config.ini", "[Settings]\r\nFile_configuration=" + last + "\r\n");
  app.mainWindow.setStartFile(named);
  app.mainWindow.FormShow();
  EXPECT_EQ(app.session.CurrentConfigPath, named);
  EXPECT_EQ(recent().front(), named);
}

TEST_F(RecentFixture, AStartFileThatDoesNotOpenFallsBackToTheLastOne) {
  const std::string last = saved("last.fcg");
  t.dir.write("config.ini", "[Settings]\r\nFile_configuration=" + last + "\r\n");
  app.mainWindow.setStartFile(path("missing.fcg"));
  app.mainWindow.FormShow();
  EXPECT_EQ(app.session.CurrentConfigPath, last);
  EXPECT_EQ(shownMessage(), app.language.GetMessage(shell::kMessageFileNotOpened));
}

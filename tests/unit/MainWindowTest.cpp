/*
 * Checks what the main window does at start-up, on closing, for the menu pictures, on page steps
 * and on a language switch. The fixture replaces the hooks for file, device and update operations
 * with lambdas that append a text to calls, so a test compares both which operations ran and their
 * order. Pictures are clicked through the form, and results are read back from the form, the
 * session and the dialogs. The flags fileOpens and imageEncodes set the answers that two of the
 * hooks give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "base/Cp1251.h"
#include "shell/ShellControls.h"

using namespace qx;

namespace {

// Records the operations of other subsystems that the main window starts, in order.
struct MainWindowFixture : test::CoreFixture {
  app::MainWindow& window = app.mainWindow;
  std::vector<std::string> calls;
  // With false the start-up file fails to open, and the window falls back to Load_default.
  bool fileOpens = false;
  bool imageEncodes = true;

  MainWindowFixture() {
    auto& h = window.hooks;
    h.Load_default = [this] { calls.push_back("Load_default"); };
    h.OpenFromFile = [this](const std::string& path) {
      calls.push_back("OpenFromFile " + path);
      return fileOpens;
    };
    h.OpenConfig = [this] { calls.push_back("OpenConfig"); };
    h.SaveConfig = [this] { calls.push_back("SaveConfig"); };
    h.LoadToDevice = [this] { calls.push_back("LoadToDevice"); };
    h.ReadFromDevice = [this] { calls.push_back("ReadFromDevice"); };
    h.ResetDevice = [this](int mode) { calls.push_back("ResetDevice " + std::to_string(mode)); };
    // Besides recording the call, this starts the real search, so a test can look at the search
    // state that start-up leaves behind.
    h.DeviceScan = [this] {
      calls.push_back("DeviceScan");
      app.search.startSearch();
    };
    h.ClosePort = [this] {
      // The text depends on whether the settings file exists yet, which lets the closing test see
      // that the port is closed before the settings are written.
      calls.push_back(std::filesystem::exists(app.settings.path()) ? "ClosePort after save" : "ClosePort");
    };
    h.GetConfiguratorVersionFromServer = [this] { calls.push_back("GetConfiguratorVersionFromServer"); };
    h.ReadConfigFromObjects = [this] {
      calls.push_back("ReadConfigFromObjects");
      // A false answer means that the editors could not be turned into an image; the language
      // switch must then stop.
      return imageEncodes;
    };
    h.WriteConfigToObjects = [this] { calls.push_back("WriteConfigToObjects"); };
  }

  int page() const { return app.form.pages("RzPageControl1").activePage(); }
  bool enabled(int tag) const { return app.form.picture("MImage" + std::to_string(tag)).enabled(); }
};

}  // namespace

TEST_F(MainWindowFixture, StartsWithoutSettingsOrLanguageFileOnTheDefaults) {
  window.FormShow();
  EXPECT_EQ(app.session.language, "russian");
  EXPECT_EQ(app.session.port_name, "COM1");
  EXPECT_EQ(app.session.CurrentConfigPath, "default");
  EXPECT_EQ(calls, (std::vector<std::string>{"OpenFromFile default", "Load_default", "DeviceScan",
                                             "GetConfiguratorVersionFromServer"}));
  EXPECT_TRUE(app.search.state().search_active());
  EXPECT_FALSE(app.search.state().ident_pending());
  for (int tag = 0; tag < shell::kMenuPictureCount; ++tag) {
    // Tags 4 and 6 to 9 stay disabled until ButtonEnabled(true): the status page, writing,
    // reading, restart and firmware.
    const bool needsModem = tag == 4 || (tag >= 6 && tag <= 9);
    EXPECT_EQ(enabled(tag), !needsModem) << tag;
    EXPECT_EQ(app.form.picture("MImage" + std::to_string(tag)).imageIndex(), tag);
  }
  EXPECT_EQ(page(), shell::kPageSettings);
  EXPECT_EQ(app.form.label("FormCaption").caption(), "Конфигуратор Kestrel QX-T402 v.1.0.3");
  EXPECT_EQ(app.form.picture("MImage8").hint(), "Перезагрузить");
  EXPECT_EQ(app.form.picture("LangImage").hint(), "English");
  EXPECT_EQ(window.messagePanelPosition().top, 233);
  EXPECT_EQ(window.messagePanelPosition().left, 132);
}

// A window that asks it so has the start-up version question put to the update service
// after its first paint, once, instead of in FormShow.
TEST_F(MainWindowFixture, VersionQuestionWaitsForTheFirstPaintWhenTheWindowAsks) {
  // This has to come before FormShow, which otherwise asks the question itself. The second paint
  // below must not ask again.
  window.askVersionAfterFirstPaint();
  window.FormShow();
  EXPECT_EQ(calls, (std::vector<std::string>{"OpenFromFile default", "Load_default", "DeviceScan"}));
  window.windowPainted();
  window.windowPainted();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetConfiguratorVersionFromServer"), 1);
}

TEST_F(MainWindowFixture, ConfigurationFileThatOpensIsKeptWithoutDefaults) {
  fileOpens = true;
  window.FormShow();
  EXPECT_EQ(calls.front(), "OpenFromFile default");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Load_default"), 0);
}

TEST_F(MainWindowFixture, ClosingClosesThePortBeforeSavingTheSettings) {
  window.FormShow();
  calls.clear();
  app.session.port_name = "/dev/ttyACM3";
  app.form.picture("CloseImage").click();  // the platform closes the window ...
  window.FormClose();                      // ... and the close runs the shut-down
  // A text of "ClosePort after save" here would mean that the settings file was written first. The
  // port name is set after FormShow, so finding it in config.ini proves that closing saved it.
  EXPECT_EQ(calls, std::vector<std::string>{"ClosePort"});
  EXPECT_NE(t.dir.read("config.ini").find("ComPort=/dev/ttyACM3"), std::string::npos);
}

TEST(StartUp, SettingsFileThatCannotBeReadIsReportedOnceAndKept) {
  test::TestApp t;
  // A directory at the settings path exists but cannot be read as a file. The single error names
  // the path, and closing neither reports again nor replaces the directory.
  std::filesystem::create_directories(t.app.settings.path());
  t.app.mainWindow.FormShow();
  ASSERT_EQ(t.dialogs.errors.size(), 1U);
  EXPECT_NE(t.dialogs.errors[0].find(t.app.settings.path().string()), std::string::npos);
  t.app.mainWindow.FormClose();
  EXPECT_EQ(t.dialogs.errors.size(), 1U) << "said once";
  EXPECT_TRUE(std::filesystem::is_directory(t.app.settings.path()));
}

TEST_F(MainWindowFixture, MenuPicturesActByTag) {
  struct Case {
    int tag;
    std::vector<std::string> calls;
    int page;
    int operation;
  };
  // In each row, page is where the window must stand after the click, and operation is the device
  // operation to remember, with -1 for a picture that must leave the remembered one alone.
  const std::vector<Case> cases{
      {0, {"Load_default"}, shell::kPageSettings, -1},
      {1, {"OpenConfig"}, shell::kPageSettings, -1},
      {2, {"SaveConfig"}, shell::kPageCloud, -1},
      {3, {}, shell::kPageRemote, -1},
      {4, {}, shell::kPageMonitor, -1},
      {5, {}, shell::kPageSettings, -1},
      {6, {"LoadToDevice"}, shell::kPageCloud, shell::kOperationWrite},
      {7, {"ReadFromDevice"}, shell::kPageCloud, shell::kOperationRead},
      {8, {"ResetDevice 0"}, shell::kPageCloud, shell::kOperationRestart},
      {9, {}, shell::kPageFirmware, -1},
      {10, {}, shell::kPageCloud, -1},
  };
  window.ButtonEnabled(true);
  for (const Case& c : cases) {
    calls.clear();
    // Each case starts on the cloud page, which shows up the pictures that change the page: tag 2
    // stays there, while tag 1 moves to the settings although its hook just records the call.
    window.SelectPage(shell::kPageCloud);
    const int before = window.last_user_operation();
    app.form.picture("MImage" + std::to_string(c.tag)).click();
    EXPECT_EQ(calls, c.calls) << c.tag;
    EXPECT_EQ(page(), c.page) << c.tag;
    // For tag 9, before holds the restart remembered from tag 8, so opening the firmware page must
    // not clear it.
    EXPECT_EQ(window.last_user_operation(), c.operation >= 0 ? c.operation : before) << c.tag;
  }
  // Neither the defaults nor the restart ask first.
  EXPECT_TRUE(t.dialogs.asked.empty());
}

TEST_F(MainWindowFixture, PicturesThatNeedAModemDoNothingWhileDisabled) {
  window.ButtonEnabled(true);
  // Enabling moves the window to the status page and disabling moves it back to the settings, so
  // it does not stay on a page that needs a modem.
  EXPECT_EQ(page(), shell::kPageMonitor);
  window.ButtonEnabled(false);
  EXPECT_EQ(page(), shell::kPageSettings);
  app.form.picture("MImage8").click();
  app.form.picture("MImage7").click();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(window.last_user_operation(), shell::kNoOperation);
}

TEST_F(MainWindowFixture, RepeatUserOperationRepeatsTheLastDeviceOperationOnly) {
  window.RepeatUserOperation();
  EXPECT_TRUE(calls.empty());
  const std::vector<std::tuple<int, int, std::string>> cases{
      {7, shell::kOperationRead, "ReadFromDevice"},
      {6, shell::kOperationWrite, "LoadToDevice"},
      {8, shell::kOperationRestart, "ResetDevice 0"},
  };
  window.ButtonEnabled(true);
  for (const auto& [tag, operation, call] : cases) {
    app.form.picture("MImage" + std::to_string(tag)).click();
    calls.clear();
    window.RepeatUserOperation();
    EXPECT_EQ(calls, std::vector<std::string>{call});
    EXPECT_EQ(window.last_user_operation(), operation);
  }
}

TEST_F(MainWindowFixture, HoverGrowsAMenuPictureUntilLeftOrPressed) {
  auto& picture = app.form.picture("MImage3");
  picture.pointer.fire(form::Picture::Pointer::Enter);
  EXPECT_TRUE(picture.hovered());
  // A press ends the hover without a Leave event, so the picture has to be entered again before
  // Leave is tried.
  picture.pointer.fire(form::Picture::Pointer::Press);
  EXPECT_FALSE(picture.hovered());
  picture.pointer.fire(form::Picture::Pointer::Enter);
  picture.pointer.fire(form::Picture::Pointer::Leave);
  EXPECT_FALSE(picture.hovered());
}

TEST_F(MainWindowFixture, ChromePicturesAskThePlatformToMinimiseAndClose) {
  int minimised = 0;
  int closed = 0;
  window.minimizeRequested.connect([&] { ++minimised; });
  window.closeRequested.connect([&] { ++closed; });
  app.form.picture("MinzImage").click();
  app.form.picture("CloseImage").click();
  EXPECT_EQ(minimised, 1);
  EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowFixture, LanguageSwitchedTwiceReturnsCaptionsAndKeepsEditsAndSelections) {
  writeLanguage(
      "[Header]\nCaption=Конфигуратор//\\ Configurator\n[Strings]\nStr9=Выберите файл прошивки//\\ Choose a "
      "firmware file\n");
  window.FormShow();
  auto& transPort = app.form.comboBox("TransPort");
  transPort.setIndex(3);
  app.form.edit("IMEICLOUD").setText("123456789012345");
  calls.clear();

  app.form.picture("LangImage").click();
  // The editors are encoded first and filled again afterwards; in the opposite order the old image
  // would overwrite what the user had entered.
  EXPECT_EQ(calls, (std::vector<std::string>{"ReadConfigFromObjects", "WriteConfigToObjects"}));
  EXPECT_EQ(app.session.language, "english");
  EXPECT_EQ(app.form.picture("LangImage").imageIndex(), 1);
  EXPECT_EQ(app.form.label("FormCaption").caption(), "Configurator Kestrel QX-T402 v.1.0.3");
  EXPECT_EQ(app.form.label("Label63").caption(), "Choose a firmware file");

  app.form.picture("LangImage").click();
  EXPECT_EQ(app.session.language, "russian");
  EXPECT_EQ(app.form.picture("LangImage").imageIndex(), 0);
  EXPECT_EQ(app.form.label("FormCaption").caption(), "Конфигуратор Kestrel QX-T402 v.1.0.3");
  EXPECT_EQ(app.form.label("Label63").caption(), "Выберите файл прошивки");
  EXPECT_EQ(transPort.index(), 3);
  EXPECT_EQ(app.form.edit("IMEICLOUD").text(), "123456789012345");
}

TEST_F(MainWindowFixture, LanguageStaysWhenTheEditorsCannotBeEncoded) {
  imageEncodes = false;
  app.form.picture("LangImage").click();
  EXPECT_EQ(app.session.language, "russian");
  // With the encoding refused, WriteConfigToObjects must not run, since it would fill the editors
  // from an image that does not hold their contents.
  EXPECT_EQ(calls, std::vector<std::string>{"ReadConfigFromObjects"});
}

TEST(LanguageSwitch, KeepsWhatTheUserTypedEvenWhereTheImageCannotHoldIt) {
  // An address without ":port" goes through the image as ":0"; the switch must still show
  // what the user typed, in the editors and in the grids.
  test::TestApp t;
  std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng");
  auto& app = t.app;
  app.configFiles.Load_default();
  app.form.edit("CON_ADR1").setText("telemetry.example.net");
  app.form.edit("CON_ADR2").setText("address:port");
  app.form.grid("LOGICGRID").setCell(1, 2, "17");
  // Two switches lead to English and back, so both directions are tested and the session ends on
  // Russian.
  for (int i = 0; i < 2; ++i) {
    app.mainWindow.LangImageClick();
    EXPECT_EQ(app.form.edit("CON_ADR1").text(), "telemetry.example.net");
    EXPECT_EQ(app.form.edit("CON_ADR2").text(), "address:port");
    EXPECT_EQ(app.form.grid("LOGICGRID").cell(1, 2), "17");
  }
  EXPECT_EQ(app.session.language, "russian");
}

// Ctrl+PgDown and Ctrl+PgUp go through the pages in the order of the menu's page pictures
// (remote, status, settings, firmware, cloud), around at the ends, past pages whose
// pictures are disabled.
TEST_F(MainWindowFixture, PageStepsFollowTheMenuAndPassDisabledPages) {
  window.ButtonEnabled(false);
  struct Step {
    int direction;
    int page;
  };
  // Starting from the settings, +1 passes the disabled firmware picture to cloud, wraps to remote
  // and passes the status page back to settings. The three steps of -1 walk the same ring
  // backwards.
  const Step withoutModem[] = {{+1, shell::kPageCloud},  {+1, shell::kPageRemote}, {+1, shell::kPageSettings},
                               {-1, shell::kPageRemote}, {-1, shell::kPageCloud},  {-1, shell::kPageSettings}};
  for (const Step& s : withoutModem) {
    window.stepPage(s.direction);
    EXPECT_EQ(page(), s.page) << s.direction;
  }
  window.ButtonEnabled(true);
  // Enabling the modem pictures has just moved the window to the status page, so the starting page
  // is set again.
  window.SelectPage(shell::kPageSettings);
  const Step withModem[] = {{+1, shell::kPageFirmware},
                            {+1, shell::kPageCloud},
                            {+1, shell::kPageRemote},
                            {+1, shell::kPageMonitor},
                            {-1, shell::kPageRemote}};
  for (const Step& s : withModem) {
    window.stepPage(s.direction);
    EXPECT_EQ(page(), s.page) << s.direction;
  }
}

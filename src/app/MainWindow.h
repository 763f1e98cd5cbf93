#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/Captions.h"
#include "form/FormModel.h"
#include "link/WindowActions.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"
#include "shell/Settings.h"

namespace qx::app {

// Sizes and places of the window that the core fixes and the UI follows.
inline constexpr int kWindowWidth = 727;
inline constexpr int kWindowHeight = 587;
// The smallest the user may make the window: the title strip and the menu pictures keep
// their room, the pages scroll.
inline constexpr int kMinimumWindowWidth = 600;
inline constexpr int kMinimumWindowHeight = 400;
inline constexpr int kMessagePanelWidth = 462;
inline constexpr int kMessagePanelHeight = 121;
inline constexpr int kMenuPictureSize = 48;
inline constexpr int kMenuPictureHoverSize = 50;
// The accent colour of the frame, the title strip and the headings, as the Windows colour
// value 11166270 gives it (blue, green, red from the high byte down): RGB #3E63AA.
inline constexpr unsigned kAccentRgb = 0x3E63AAU;

struct Position {
  int top = 0;
  int left = 0;
};

// Operations of other subsystems that the main window starts. The App wires them; one
// left empty does nothing (and a missing OpenFromFile counts as a file that failed).
struct MainWindowHooks {
  std::function<void()> Load_default;
  std::function<bool(const std::string& path)> OpenFromFile;
  std::function<void()> OpenConfig;
  // A file the user named (dropped, recent, on the command line): asks about unsaved
  // edits, opens it and says why not; true when it was loaded.
  std::function<bool(const std::string& path)> OpenConfigFile;
  std::function<void()> SaveConfig;
  // Saves over the file the editors came from; without one, as SaveConfig.
  std::function<void()> SaveConfigToCurrentFile;
  std::function<void()> LoadToDevice;
  std::function<void()> ReadFromDevice;
  // Reads what the modem holds and shows how the editors differ from it.
  std::function<void()> CheckModem;
  // Writes the blocks of the last write once more (after one that was cut short).
  std::function<void()> WriteAgain;
  std::function<void(int mode)> ResetDevice;
  // The device search starts: the port list is scanned and the first probe follows.
  std::function<void()> DeviceScan;
  std::function<void()> ClosePort;
  std::function<void()> GetConfiguratorVersionFromServer;
  // False when an editor's text cannot be encoded (the error has been shown).
  std::function<bool()> ReadConfigFromObjects;
  std::function<void()> WriteConfigToObjects;
  // After a switch of language: texts shown outside the caption pass follow it.
  std::function<void()> LanguageChanged;
  // config.ini stands there but could not be read: the user is told once, at start-up.
  std::function<void()> SettingsUnreadable;
  // Before the factory configuration or a modem read replaces what the editors hold:
  // false keeps the editors as they are (they had unsaved changes and the user said No).
  std::function<bool()> ConfirmReplaceEdits;
  // Before the window closes: false keeps it open (a flash runs and the user said No).
  std::function<bool()> ConfirmClose;
};

// The main window's own behaviour: start-up and shut-down, page navigation with the menu
// pictures and their enabling, hover feedback, and the chrome of the borderless window.
class MainWindow : public link::WindowActions {
 public:
  MainWindow(form::FormModel& form, shell::SessionState& session, const shell::Settings& settings,
             app::Captions& captions);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  MainWindowHooks hooks;

  // The operation a menu picture last started on the modem, which a correct password repeats.
  [[nodiscard]] int last_user_operation() const { return m_lastUserOperation; }

  // The file named on the command line: opened at start-up instead of config.ini's.
  void setStartFile(std::string path) { m_startFile = std::move(path); }
  void FormShow();
  // The window asks the start-up version question after its first paint (windowPainted)
  // instead of in FormShow: learning whether the machine is online holds the window back.
  void askVersionAfterFirstPaint() { m_versionAfterPaint = true; }
  void windowPainted();
  void FormClose();
  // A file dropped on the window or chosen from the recent files: opened as the Open
  // picture opens a file, the settings page shown.
  void OpenFile(const std::string& path);
  void clearRecentFiles() { m_session.recent_files.clear(); }
  // Whether a modem is connected (the pictures that need one are enabled).
  [[nodiscard]] bool modemConnected() const { return m_modemPicturesEnabled; }

  void SelectPage(int index) override;
  // Enables or disables the pictures that need a modem, then shows page 1 or page 0.
  void ButtonEnabled(bool enable) override;
  void LoadMenuImages();
  // The fleet page's picture shows while a fleet database is set; the page goes with it.
  void showFleetPage(bool shown);
  void MenuImageClick(int tag);
  // Ctrl+S: the configuration back into its file (the Save picture always asks where).
  void SaveToCurrentFile() { call(hooks.SaveConfigToCurrentFile); }
  // Ctrl+PgDown (+1) and Ctrl+PgUp (-1): the next or previous page in the order of the
  // menu's page pictures, passing over those disabled, around at either end.
  void stepPage(int direction);
  // An operation with the modem runs (a read, a write, a flash, ...): the pictures that
  // would start another are disabled until it ends.
  void setBusy(bool busy);
  // Whether the window may close now (asks while a flash runs).
  [[nodiscard]] bool mayClose() const;
  void RepeatUserOperation() override;
  void CheckModemConfiguration() override { call(hooks.CheckModem); }
  void WriteAgain() override { call(hooks.WriteAgain); }

  void MinzImageClick() { minimizeRequested.fire(); }
  void CloseImageClick() { closeRequested.fire(); }
  void LangImageClick();

  // The window took a new size: the message panel stays centred and the update offer at
  // its foot.
  void windowResized(int width, int height);
  // The window's place and size as config.ini keeps them: read before the window is shown,
  // remembered as it closes (FormClose saves it).
  [[nodiscard]] std::optional<shell::WindowRect> storedWindowRect() const { return m_settings.ReadWindowRect(); }
  void rememberWindowRect(const shell::WindowRect& rect) { m_session.window_rect = rect; }
  // Where FormShow placed the message panel and the update offer panel.
  [[nodiscard]] Position messagePanelPosition() const { return m_messagePanel; }
  [[nodiscard]] Position updateOfferPosition() const { return m_updateOffer; }
  // Height the update offer panel is drawn with; its place keeps it inside the window.
  static constexpr int kUpdateOfferHeight = 100;

  // The window asks the platform to minimise or close it; closing then calls FormClose.
  form::Signal<> minimizeRequested;
  form::Signal<> closeRequested;

 private:
  [[nodiscard]] bool mayReplaceEdits() const;
  static void call(const std::function<void()>& hook) {
    if (hook) {
      hook();
    }
  }
  void menuPointer(form::Picture& picture, form::Picture::Pointer event);
  // The row numbers of the status page's ModBus value grid.
  void numberValueRows();

  form::FormModel& m_form;
  shell::SessionState& m_session;
  const shell::Settings& m_settings;
  app::Captions& m_captions;
  void placeOverlays();

  Position m_messagePanel;
  Position m_updateOffer;
  std::string m_startFile;
  bool m_versionAfterPaint = false;
  bool m_versionQuestionDue = false;
  int m_width = kWindowWidth;
  int m_height = kWindowHeight;
  // A correct password repeats the operation it stopped: the user is not asked twice.
  bool m_repeating = false;
  bool m_modemPicturesEnabled = false;
  bool m_busy = false;
  int m_lastUserOperation = shell::kNoOperation;
};

}  // namespace qx::app

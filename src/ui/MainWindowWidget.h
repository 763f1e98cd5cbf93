#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/WindowFacade.h"
#include "fleet/FleetPage.h"
#include "ui/Binder.h"

class QLabel;
class QStackedWidget;

namespace qx::ui {

class AboutDialog;
class DoctorDialog;
class ServerSettingsDialog;
class PictureWidget;

// The borderless main window: title strip, menu pictures, the five pages, the message
// panel and the update offer panel, every widget bound to its control in the core. It
// runs the core's start-up when first shown and its shut-down when closed.
class MainWindowWidget : public QWidget {
 public:
  explicit MainWindowWidget(const app::WindowFacade& core, QWidget* parent = nullptr);
  ~MainWindowWidget() override;

  [[nodiscard]] Binder& binder() { return *m_binder; }
  // The desktop session ends: asks as a close would, where the session lets the program
  // talk to the user; false when the user chose to keep the window.
  bool sessionEnding(bool mayAsk);
  // The program is asked to end from outside (SIGTERM, a logout): the window closes as
  // its close button closes it, settings saved, without asking anything, since nobody
  // may be there to answer.
  void closeUnasked();
  // Puts the window where it last closed, or centred at its natural size, made to fit the
  // free area of the screen it opens on. Called before it is first shown.
  void placeOnScreen();
  // How the fleet page opens its database (the program's network module, the tests' store);
  // without one the page says the program cannot open a database. Set before the page is
  // first opened.
  void setStoreOpener(fleet::FleetPage::Opener opener) { m_openStore = std::move(opener); }
  // Called once, after the window's first paint has been handed to the window system.
  void setAfterFirstPaint(std::function<void()> then) { m_afterFirstPaint = std::move(then); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A configuration file dropped on the window is opened.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The window has no frame of the desktop's: its edges resize it.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  fleet::FleetPage::Opener m_openStore;
  void buildTitleStrip();
  void buildMenu();
  void buildMainArea();
  void buildMessagePanel();
  void buildMessagePages(QWidget* content);
  void buildUpdateOffer();
  void buildUpdateOfferContent(QWidget* panel);
  // The keyboard's paths to what the pictures do, shown in their hints.
  void buildShortcuts();
  // The recent files, a menu of the Open picture (right click, or the menu key).
  void showRecentFiles(const QPoint& at);
  void showAbout();
  void showServerSettings();
  // Enter and Escape on the message panel, and the focus into it while it shows.
  void keyboardOnMessagePanel(QStackedWidget* pages);
  void placeOverlays();
  // Places the strip, the menu pictures, the file's path, the pages and the help line
  // for the window's width and height.
  void wireServersButton(QWidget* cloudPage);
  void layoutChildren();
  // The window's place and size into the session, saved with the settings as it closes.
  void rememberPlacement();
  void formClose();
  [[nodiscard]] Qt::Edges edgesAt(const QPoint& point) const;
  // Without a readable language file every caption is empty: a box says why.
  void warnWithoutLanguageFile();

  app::WindowFacade m_core;
  std::unique_ptr<Binder> m_binder;
  QWidget* m_strip = nullptr;
  std::vector<PictureWidget*> m_menu;
  QLabel* m_path = nullptr;
  QStackedWidget* m_pages = nullptr;
  QLabel* m_help = nullptr;
  QWidget* m_messagePanel = nullptr;
  QWidget* m_updateOffer = nullptr;
  DoctorDialog* m_doctor = nullptr;  // made when the doctor's link is first clicked
  AboutDialog* m_about = nullptr;    // made when first asked for
  ServerSettingsDialog* m_servers = nullptr;
  int m_doctorConnection = 0;
  bool m_shown = false;
  bool m_painted = false;
  std::function<void()> m_afterFirstPaint;
  bool m_closed = false;
  bool m_closeUnasked = false;
  // A resize by hand where the window system cannot move the edges itself.
  Qt::Edges m_resizing;
  QRect m_resizeFrom;
  QPoint m_pressedAt;
};

}  // namespace qx::ui

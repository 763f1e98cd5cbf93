#pragma once

#include <QWidget>
#include <memory>

#include "app/WindowFacade.h"
#include "ui/Binder.h"

class QStackedWidget;

namespace qx::ui {

class DoctorDialog;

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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildTitleStrip();
  void buildMenu();
  void buildMainArea();
  void buildMessagePanel();
  void buildUpdateOffer();
  void placeOverlays();
  // Without a readable language file every caption is empty: a box says why.
  void warnWithoutLanguageFile();

  app::WindowFacade m_core;
  std::unique_ptr<Binder> m_binder;
  QWidget* m_messagePanel = nullptr;
  QWidget* m_updateOffer = nullptr;
  DoctorDialog* m_doctor = nullptr;  // made when the doctor's link is first clicked
  int m_doctorConnection = 0;
  bool m_shown = false;
  bool m_closed = false;
  bool m_closeUnasked = false;
};

}  // namespace qx::ui

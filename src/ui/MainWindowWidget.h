#pragma once

#include <QWidget>
#include <memory>

#include "app/App.h"
#include "ui/Binder.h"

class QStackedWidget;

namespace qx::ui {

class DoctorDialog;

// The borderless main window: title strip, menu pictures, the five pages, the message
// panel and the update offer panel, every widget bound to its control in the core. It
// runs the core's start-up when first shown and its shut-down when closed.
class MainWindowWidget : public QWidget {
 public:
  MainWindowWidget(app::App& app, QWidget* parent = nullptr);
  ~MainWindowWidget() override;

  [[nodiscard]] Binder& binder() { return *m_binder; }
  [[nodiscard]] app::App& app() { return m_app; }
  // Closes with the core's shut-down but without its questions (unsaved edits, a flash
  // under way): for a close that nobody can answer, such as the end of a screenshot run.
  void closeWithoutQuestions();
  // The desktop session ends: asks as a close would, where the session lets the program
  // talk to the user; false when the user chose to keep the window.
  bool sessionEnding(bool mayAsk);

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

  app::App& m_app;
  std::unique_ptr<Binder> m_binder;
  QWidget* m_messagePanel = nullptr;
  QWidget* m_updateOffer = nullptr;
  DoctorDialog* m_doctor = nullptr;  // made when the doctor's link is first clicked
  int m_doctorConnection = 0;
  bool m_shown = false;
  bool m_closed = false;
};

}  // namespace qx::ui

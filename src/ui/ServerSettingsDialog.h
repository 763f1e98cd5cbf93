#pragma once

#include <QDialog>

#include "app/ServerSettings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qx::ui {

// The update (and file) server's and the cloud server's host and port, checked as they
// are typed, each with a button that tries a connection, and the fleet database's URL,
// whose fleet page comes and goes with it; Save takes them all.
class ServerSettingsDialog : public QDialog {
 public:
  ServerSettingsDialog(app::ServerSettings& servers, const i18n::Language& language, QWidget* parent);
  // Filled afresh from the settings and in the window's language, then shown.
  void present();

 protected:
  void done(int result) override;

 private:
  struct Row {
    QLabel* title = nullptr;
    QLabel* hostCaption = nullptr;
    QLineEdit* host = nullptr;
    QLabel* portCaption = nullptr;
    QLineEdit* port = nullptr;
    QPushButton* test = nullptr;
    QLabel* state = nullptr;
  };
  Row makeRow(const QString& name);
  void check(Row& row);
  void test(Row& row);
  [[nodiscard]] static app::ServerAddressText addressOf(const Row& row);
  [[nodiscard]] QString message(int number) const;

  app::ServerSettings& m_servers;
  const i18n::Language& m_language;
  Row m_update;
  Row m_cloud;
  QLabel* m_fleetTitle = nullptr;
  QLineEdit* m_fleet = nullptr;
  QLabel* m_fleetState = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace qx::ui

#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/WindowFacade.h"
#include "fleet/FleetPage.h"
#include "qtplatform/QtClock.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qx::ui {

// The fleet page: the modems of the fleet database that config.ini names and their jobs,
// read again every few seconds while the page shows (never while it is hidden), a job
// cancelled, and a job queued for an IMEI from the editors' configuration or the firmware
// page's file. The database is opened when the page first shows.
class FleetPageWidget : public QWidget {
 public:
  // opener: how the page opens its database (MainWindowWidget::setStoreOpener).
  FleetPageWidget(const app::WindowFacade& core, fleet::FleetPage::Opener opener, QWidget* parent);
  ~FleetPageWidget() override;

  // How often the tables are read again while the page shows.
  static constexpr int kRefreshMs = 5000;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Reads the tables again; `retry` tries a database that failed to open once more.
  void refresh(bool retry);
  void fillModems();
  void fillJobs();
  void cancelJob();
  void openQueueDialog();
  void queueJob();
  void say(const QString& text, bool problem);
  void nameEverything();
  [[nodiscard]] QString message(int number, const char* defaultText) const;
  [[nodiscard]] std::string selectedImei() const;
  [[nodiscard]] std::int64_t selectedJob() const;

  app::WindowFacade m_core;
  qt::QtClock m_clock;
  std::unique_ptr<fleet::FleetPage> m_page;
  QLabel* m_database = nullptr;
  QLabel* m_state = nullptr;
  QPushButton* m_refresh = nullptr;
  QPushButton* m_queue = nullptr;
  QTableWidget* m_modems = nullptr;
  QCheckBox* m_all = nullptr;
  QPushButton* m_cancel = nullptr;
  QTableWidget* m_jobs = nullptr;
  QTimer* m_timer = nullptr;
  // The queue dialog, made when first asked for.
  QDialog* m_dialog = nullptr;
  QLabel* m_dialogImeiCaption = nullptr;
  QLineEdit* m_dialogImei = nullptr;
  QLabel* m_dialogKindCaption = nullptr;
  QComboBox* m_dialogKind = nullptr;
  QLabel* m_dialogState = nullptr;
  QPushButton* m_dialogAdd = nullptr;
  QPushButton* m_dialogClose = nullptr;
  // The modem whose jobs show (none: every modem's), kept across readings.
  std::string m_shownImei;
  int m_languageConnection = 0;
};

}  // namespace qx::ui

/*
 * Shows the modems and jobs of a fleet database in two tables and lets the user cancel or queue a
 * job. refresh() is the main path: it hands the session's database URL to m_page, has it read, and
 * refills both tables from what m_page then holds. It runs when the page shows, on each timer
 * tick, on the Refresh button and when the modem filter changes. The filter is shared between the
 * "all modems" box and m_shownImei. The fill methods block the tables' signals, so that only picks
 * made outside them reach the selection handlers.
 */
#include "ui/FleetPageWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "config/ConfigFiles.h"
#include "shell/MessageNumbers.h"
#include "ui/Binder.h"
#include "ui/Style.h"

namespace qx::ui {
namespace {

// The queue dialog's kinds, in the order of its list.
constexpr std::array kQueueKinds{fleet::JobKind::Write, fleet::JobKind::Flash, fleet::JobKind::Read,
                                 fleet::JobKind::Status, fleet::JobKind::Restart};

// A PostgreSQL URL's password is never shown.
QString shownUrl(const std::string& url) {
  // A "sqlite:" text is returned unchanged; anything else is parsed as a URL, so that
  // user:password@host shows as user@host.
  const QString text = toQt(url);
  return text.startsWith(QLatin1String("sqlite:")) ? text : QUrl(text).toDisplayString(QUrl::RemovePassword);
}

// Makes a read-only table in which one whole row at a time can be picked. selectedImei() and
// selectedJob() depend on that, as they look at the first selected row only.
QTableWidget* table(const QString& name, QWidget* parent) {
  auto* t = new QTableWidget(parent);
  t->setObjectName(name);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setTabKeyNavigation(false);  // Tab leaves the table for the next control
  t->verticalHeader()->setVisible(false);
  t->horizontalHeader()->setStretchLastSection(true);
  t->setMinimumHeight(110);
  return t;
}

// Puts a row's texts into the table, reusing its items so that a refresh keeps the view.
void setRow(QTableWidget* t, int row, const QStringList& texts) {
  for (int column = 0; column < texts.size(); ++column) {
    QTableWidgetItem* item = t->item(row, column);
    // Rows that setRowCount() has just added have no items yet.
    if (item == nullptr) {
      item = new QTableWidgetItem;
      t->setItem(row, column, item);
    }
    if (item->text() != texts[column]) {
      item->setText(texts[column]);
    }
  }
}

}  // namespace

FleetPageWidget::FleetPageWidget(const app::WindowFacade& core, fleet::FleetPage::Opener opener, QWidget* parent)
    : QWidget(parent), m_core(core) {
  setObjectName(QStringLiteral("FleetPage"));
  fleet::FleetPage::Sources sources;
  // The sources read the core's state when they are called, not a copy taken here. They capture
  // this, which holds because m_page is owned by the widget and goes with it.
  sources.configurationFile = [this]() -> std::optional<fleet::Bytes> { return m_core.exports.configurationFile(); };
  sources.configurationName = [this] {
    // Only a name ending in .fcg, in upper or lower case, is used: "/data/Site.FCG" gives
    // "Site.FCG", while an empty path or another extension gives the proposed name.
    const QString name = QFileInfo(toQt(m_core.session.CurrentConfigPath)).fileName();
    return name.endsWith(QLatin1String(".fcg"), Qt::CaseInsensitive) ? fromQt(name)
                                                                     : std::string(config::kProposedConfigName);
  };
  sources.firmwareFile = [this]() -> const firmware::FirmwareFile* {
    const auto& file = m_core.flashing.firmware_file();
    return file ? &*file : nullptr;
  };
  if (!opener) {
    opener = [](const std::string&) {
      fleet::FleetPage::Opened none;
      none.error = "this program has no database support";
      return none;
    };
  }
  // Must exist before nameEverything() runs below, which takes the headings and rows from it.
  // m_core and m_clock are declared ahead of it and are therefore destroyed after it.
  m_page = std::make_unique<fleet::FleetPage>(m_core.language, m_clock, std::move(opener), std::move(sources));

  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(12, 8, 12, 8);
  rows->setSpacing(6);
  auto* top = new QHBoxLayout;
  m_database = new QLabel(this);
  m_database->setObjectName(QStringLiteral("FleetDatabase"));
  m_database->setTextFormat(Qt::PlainText);
  m_database->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Lets the layout cut a long URL instead of widening the window to fit it; refresh() puts the
  // whole text in the tooltip.
  m_database->setMinimumWidth(1);
  makeHeading(m_database);
  top->addWidget(m_database, 1);
  m_refresh = new QPushButton(this);
  m_refresh->setObjectName(QStringLiteral("FleetRefresh"));
  top->addWidget(m_refresh);
  m_queue = new QPushButton(this);
  m_queue->setObjectName(QStringLiteral("FleetQueue"));
  top->addWidget(m_queue);
  rows->addLayout(top);
  m_state = new QLabel(this);
  m_state->setObjectName(QStringLiteral("FleetState"));
  m_state->setTextFormat(Qt::PlainText);
  m_state->setWordWrap(true);
  m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
  rows->addWidget(m_state);
  m_state->setVisible(false);
  m_modems = table(QStringLiteral("FleetModems"), this);
  m_modems->setColumnCount(6);
  rows->addWidget(m_modems, 2);
  auto* jobsRow = new QHBoxLayout;
  m_all = new QCheckBox(this);
  m_all->setObjectName(QStringLiteral("FleetAllModems"));
  // Checked before the toggled handler is connected, so that building the page does not start a
  // reading.
  m_all->setChecked(true);
  jobsRow->addWidget(m_all);
  jobsRow->addStretch(1);
  m_cancel = new QPushButton(this);
  m_cancel->setObjectName(QStringLiteral("FleetCancelJob"));
  m_cancel->setEnabled(false);
  jobsRow->addWidget(m_cancel);
  rows->addLayout(jobsRow);
  m_jobs = table(QStringLiteral("FleetJobs"), this);
  m_jobs->setColumnCount(8);
  rows->addWidget(m_jobs, 3);

  m_timer = new QTimer(this);
  // Only the interval is set here; showEvent() starts the timer and hideEvent() stops it.
  m_timer->setInterval(kRefreshMs);
  QObject::connect(m_timer, &QTimer::timeout, this, [this] { refresh(false); });
  QObject::connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(true); });
  QObject::connect(m_queue, &QPushButton::clicked, this, [this] { openQueueDialog(); });
  QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { cancelJob(); });
  // A modem picked shows its jobs; "all modems" shows every job again.
  QObject::connect(m_modems, &QTableWidget::itemSelectionChanged, this, [this] {
    const std::string imei = selectedImei();
    if (!imei.empty() && imei != m_shownImei) {
      // Stored before the box is unchecked, because the toggled handler refreshes with the IMEI it
      // finds here. Picking the modem already shown, or clearing the selection, starts no reading.
      m_shownImei = imei;
      if (m_all->isChecked()) {
        m_all->setChecked(false);  // which reads the tables again
      } else {
        refresh(false);
      }
    }
  });
  QObject::connect(m_all, &QCheckBox::toggled, this, [this](bool all) {
    // Checking the box clears the IMEI first, then the selection, whose handler finds no IMEI and
    // does nothing. Unchecking it keeps an IMEI already set, or takes the selected row's; with
    // neither, the reading still covers every modem.
    if (all) {
      m_shownImei.clear();
      m_modems->clearSelection();
    } else if (m_shownImei.empty()) {
      m_shownImei = selectedImei();
    }
    refresh(false);
  });
  QObject::connect(m_jobs, &QTableWidget::itemSelectionChanged, this, [this] {
    const std::int64_t id = selectedJob();
    bool pending = false;
    // Cancel is offered only if the picked id belongs to a job that was still pending at the last
    // reading.
    for (const fleet::Job& job : m_page->jobs()) {
      pending = pending || (job.id == id && job.state == fleet::JobState::Pending);
    }
    m_cancel->setEnabled(pending);
  });

  // The texts follow the window's language.
  form::Control& language = m_core.form.get<form::Control>("LangImage");
  m_languageConnection = language.changed.connect([this](const form::Control&) { nameEverything(); });
  nameEverything();
}

// The handler captures this while the language control belongs to the core's form, so it has to be
// disconnected here; a later language change would otherwise call into a destroyed widget.
FleetPageWidget::~FleetPageWidget() {
  m_core.form.get<form::Control>("LangImage").changed.disconnect(m_languageConnection);
}

QString FleetPageWidget::message(int number, const char* defaultText) const {
  return toQt(m_core.language.GetMessageDef(number, defaultText));
}

// Sets the page's texts again, from the constructor, on a language change and once the queue
// dialog has been built. It ends by refilling the tables, since cells such as "never" and the job
// states are words too; that uses the last reading and does not ask for a new one.
void FleetPageWidget::nameEverything() {
  m_refresh->setText(message(shell::kMessageFleetRefresh, "Refresh"));
  m_queue->setText(message(shell::kMessageFleetQueue, "Queue for IMEI..."));
  m_all->setText(message(shell::kMessageFleetAllModems, "Jobs of all modems"));
  m_cancel->setText(message(shell::kMessageFleetCancelJob, "Cancel job"));
  const auto headings = [this](int number, const char* defaultText) {
    QStringList list;
    for (const std::string& item : m_page->listMessage(number, defaultText)) {
      list << toQt(item);
    }
    return list;
  };
  m_modems->setHorizontalHeaderLabels(
      headings(shell::kMessageFleetModemHeadings, "IMEI;Last seen;Peer;Firmware;Signal;Pending jobs"));
  m_jobs->setHorizontalHeaderLabels(
      headings(shell::kMessageFleetJobHeadings, "ID;IMEI;Job;State;Tries;Result / reason;Added;Changed"));
  const std::array<int, 6> modemWidths{130, 140, 130, 110, 60, 80};
  for (int c = 0; c < static_cast<int>(modemWidths.size()); ++c) {
    m_modems->setColumnWidth(c, modemWidths[static_cast<std::size_t>(c)]);
  }
  // Seven widths for eight columns: the last column takes the remaining room through
  // setStretchLastSection().
  const std::array<int, 7> jobWidths{50, 130, 150, 100, 75, 200, 140};
  for (int c = 0; c < static_cast<int>(jobWidths.size()); ++c) {
    m_jobs->setColumnWidth(c, jobWidths[static_cast<std::size_t>(c)]);
  }
  if (m_dialog != nullptr) {
    m_dialog->setWindowTitle(message(shell::kMessageFleetQueueTitle, "Job for a modem"));
    m_dialogImeiCaption->setText(message(shell::kMessageFleetImei, "IMEI (15 digits)"));
    m_dialogKindCaption->setText(message(shell::kMessageFleetJobKind, "Job"));
    // Clearing the list loses the choice, so its index is kept and set again; the -1 of a new,
    // empty list becomes 0. The items must stay in the order of kQueueKinds, because queueJob()
    // turns the index into a kind.
    const int kind = m_dialogKind->currentIndex();
    m_dialogKind->clear();
    for (const std::string& item :
         m_page->listMessage(shell::kMessageFleetQueueKinds,
                             "Write the window's configuration;Flash the firmware page's file;Read the "
                             "configuration;Ask for the status;Restart")) {
      m_dialogKind->addItem(toQt(item));
    }
    m_dialogKind->setCurrentIndex(std::max(0, kind));
    m_dialogAdd->setText(message(shell::kMessageFleetAdd, "Add"));
    m_dialogClose->setText(message(shell::kMessageFleetClose, "Close"));
  }
  fillModems();
  fillJobs();
}

void FleetPageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Read at once, as the timer's first tick comes only after a full interval.
  refresh(false);
  m_timer->start();
}

void FleetPageWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_timer->stop();
}

// Shows a problem in red and other news in green; an empty text hides the line. refresh()
// recognises a problem by searching the style sheet for this red, so the two must be changed
// together.
void FleetPageWidget::say(const QString& text, bool problem) {
  m_state->setText(text);
  m_state->setStyleSheet(problem ? QStringLiteral("color: #A0302A;") : QStringLiteral("color: #2E7D32;"));
  m_state->setVisible(!text.isEmpty());
}

// The URL is taken from the session on every call, so a changed setting is picked up by the next
// tick. Only the Refresh button passes retry as true. The tables are refilled even after a
// failure, with whatever m_page holds then.
void FleetPageWidget::refresh(bool retry) {
  const std::string& url = m_core.session.fleet_database;
  const QString shown = shownUrl(url);
  m_database->setText(toQt(m_core.language.FormatMessageDef(shell::kMessageFleetDatabase, "Fleet database: %s",
                                                            std::array<i18n::FormatArg, 1>{fromQt(shown)})));
  m_database->setToolTip(shown);
  const bool open = m_page->use(url, retry);
  m_queue->setEnabled(open);
  if (open && m_page->refresh(m_all->isChecked() ? std::string() : m_shownImei)) {
    // A reading that went well clears an old problem, not what the user just did.
    if (m_state->styleSheet().contains(QLatin1String("A0302A"))) {
      say({}, false);
    }
  } else {
    say(toQt(m_page->problem()), true);
  }
  fillModems();
  fillJobs();
}

void FleetPageWidget::fillModems() {
  const auto& modems = m_page->modems();
  // Without the blocker, selecting a row below would look like the user's pick, and the handler
  // could call refresh(), which leads back here.
  const QSignalBlocker block(m_modems);
  m_modems->setRowCount(static_cast<int>(modems.size()));
  const QString never = message(shell::kMessageFleetNever, "never");
  int selected = -1;
  for (int r = 0; r < static_cast<int>(modems.size()); ++r) {
    const fleet::ModemRecord& m = modems[static_cast<std::size_t>(r)];
    const QString seen = m.lastSeen > 0
                             ? QDateTime::fromSecsSinceEpoch(m.lastSeen).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             : never;
    // A negative signal shows as a dash, while 0 is a reading and shows as 0.
    setRow(m_modems, r,
           {toQt(m.imei), seen, toQt(m.peer), toQt(m.firmware),
            m.signal >= 0 ? QString::number(m.signal) : QStringLiteral("—"), QString::number(m.pendingJobs)});
    // The row is found again by IMEI, not by position, so the selection follows the modem when
    // rows move. While all modems are shown, no row is selected.
    if (!m_all->isChecked() && m.imei == m_shownImei) {
      selected = r;
    }
  }
  if (selected >= 0) {
    m_modems->selectRow(selected);
  } else {
    m_modems->clearSelection();
  }
}

void FleetPageWidget::fillJobs() {
  const auto& jobs = m_page->jobs();
  // Read before the rows change, since selectedJob() takes the id from the cells. If job 12 stood
  // in row 0 and a new job 13 now takes that row, 12 is found in row 1 and selected there.
  const std::int64_t had = selectedJob();
  const QSignalBlocker block(m_jobs);
  m_jobs->setRowCount(static_cast<int>(jobs.size()));
  const auto time = [](std::int64_t seconds) {
    return seconds > 0 ? QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QString();
  };
  int selected = -1;
  bool pending = false;
  for (int r = 0; r < static_cast<int>(jobs.size()); ++r) {
    const fleet::Job& j = jobs[static_cast<std::size_t>(r)];
    QString kind = toQt(m_page->kindText(j.kind));
    // The file's name without its folder follows the kind's text.
    if (!j.fileName.empty()) {
      kind += QLatin1Char(' ') + QFileInfo(toQt(j.fileName)).fileName();
    }
    setRow(m_jobs, r,
           {QString::number(j.id), toQt(j.imei), kind, toQt(m_page->stateText(j.state)),
            QStringLiteral("%1/%2").arg(j.attempts).arg(j.maxAttempts), toQt(m_page->resultText(j)), time(j.created),
            time(j.updated)});
    if (j.id == had) {
      selected = r;
      pending = j.state == fleet::JobState::Pending;
    }
  }
  if (selected >= 0) {
    m_jobs->selectRow(selected);
  } else {
    m_jobs->clearSelection();
  }
  // The blocked signals keep the selection handler from running, so the button is set here: a job
  // that has left the pending state, or has gone from the list, can no longer be cancelled.
  m_cancel->setEnabled(pending);
}

std::string FleetPageWidget::selectedImei() const {
  const auto rows = m_modems->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    return {};
  }
  // The first column has to hold the bare IMEI, because it is read back from the cell. No
  // selection gives an empty string.
  const QTableWidgetItem* item = m_modems->item(rows.front().row(), 0);
  return item != nullptr ? fromQt(item->text()) : std::string();
}

// Returns the id shown in the picked row's first column, or 0 when no row is picked; cancelJob()
// treats 0 and below as nothing to do.
std::int64_t FleetPageWidget::selectedJob() const {
  const auto rows = m_jobs->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    return 0;
  }
  const QTableWidgetItem* item = m_jobs->item(rows.front().row(), 0);
  return item != nullptr ? item->text().toLongLong() : 0;
}

void FleetPageWidget::cancelJob() {
  const std::int64_t id = selectedJob();
  if (id <= 0) {
    return;
  }
  const fleet::FleetPage::Outcome outcome = m_page->cancel(id);
  say(toQt(outcome.text), !outcome.done);
  // Calls the page's own refresh, not refresh(false), which after a good reading would at once
  // wipe a red message just set above. If the reading fails, the tables stay as they are.
  if (m_page->refresh(m_all->isChecked() ? std::string() : m_shownImei)) {
    fillModems();
    fillJobs();
  }
}

void FleetPageWidget::openQueueDialog() {
  // Built once and then reused, so the chosen kind and a typed IMEI are still there the next time.
  if (m_dialog == nullptr) {
    m_dialog = new QDialog(this);
    m_dialog->setObjectName(QStringLiteral("FleetQueueDialog"));
    auto* grid = new QGridLayout(m_dialog);
    m_dialogImeiCaption = new QLabel(m_dialog);
    m_dialogImei = new QLineEdit(m_dialog);
    m_dialogImei->setObjectName(QStringLiteral("FleetQueueImei"));
    m_dialogImei->setMaxLength(40);
    m_dialogImei->setMinimumWidth(200);
    m_dialogImeiCaption->setBuddy(m_dialogImei);
    m_dialogKindCaption = new QLabel(m_dialog);
    m_dialogKind = new QComboBox(m_dialog);
    m_dialogKind->setObjectName(QStringLiteral("FleetQueueKind"));
    m_dialogKindCaption->setBuddy(m_dialogKind);
    m_dialogState = new QLabel(m_dialog);
    m_dialogState->setObjectName(QStringLiteral("FleetQueueState"));
    m_dialogState->setTextFormat(Qt::PlainText);
    m_dialogState->setWordWrap(true);
    m_dialogState->setStyleSheet(QStringLiteral("color: #A0302A;"));
    m_dialogState->setMinimumWidth(360);
    m_dialogAdd = new QPushButton(m_dialog);
    m_dialogAdd->setObjectName(QStringLiteral("FleetQueueAdd"));
    m_dialogAdd->setDefault(true);
    m_dialogClose = new QPushButton(m_dialog);
    m_dialogClose->setObjectName(QStringLiteral("FleetQueueClose"));
    grid->addWidget(m_dialogImeiCaption, 0, 0);
    grid->addWidget(m_dialogImei, 0, 1);
    grid->addWidget(m_dialogKindCaption, 1, 0);
    grid->addWidget(m_dialogKind, 1, 1);
    grid->addWidget(m_dialogState, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_dialogAdd);
    buttons->addWidget(m_dialogClose);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // Add does not close the dialog by itself; queueJob() closes it only when the job was
    // accepted.
    QObject::connect(m_dialogAdd, &QPushButton::clicked, this, [this] { queueJob(); });
    QObject::connect(m_dialogClose, &QPushButton::clicked, m_dialog, &QDialog::reject);
    // The dialog's texts are set only where it exists, so this has to follow the creation of all
    // its widgets.
    nameEverything();
  }
  // The modem picked in the table, since the user sees it; otherwise what was typed last.
  if (const std::string imei = selectedImei(); !imei.empty()) {
    m_dialogImei->setText(toQt(imei));
  }
  // Removes the error of an earlier attempt.
  m_dialogState->clear();
  m_dialogImei->setFocus();
  // open() returns at once, so the periodic readings go on behind the dialog.
  m_dialog->open();
}

void FleetPageWidget::queueJob() {
  // The list's items come from a message text, so their number may differ from that of the kinds.
  // The index is held to 0 through 4: no choice (-1) becomes 0, and 6 would become 4.
  const auto index = static_cast<std::size_t>(std::max(0, m_dialogKind->currentIndex()));
  const fleet::JobKind kind = kQueueKinds[std::min(index, kQueueKinds.size() - 1)];
  const fleet::FleetPage::Outcome outcome = m_page->queue(fromQt(m_dialogImei->text().trimmed()), kind);
  if (!outcome.done) {
    // Said in the dialog, which stays open for a correction; an editor that cannot be
    // encoded has said so on the window's message panel.
    m_dialogState->setText(toQt(outcome.text));
    // Grown to the message's lines, which would otherwise be cut.
    m_dialog->adjustSize();
    return;
  }
  m_dialog->accept();
  // Green, so the periodic refresh leaves it standing.
  say(toQt(outcome.text), false);
  // The new job in the table at once, picked.
  if (m_page->refresh(m_all->isChecked() ? std::string() : m_shownImei)) {
    fillModems();
    fillJobs();
    // fillJobs() has put the former selection back, so the new job is picked afterwards. Signals
    // are live here, and the selection handler sets the Cancel button for it. If the table is
    // limited to another modem, no row matches and the selection stays.
    for (int r = 0; r < m_jobs->rowCount(); ++r) {
      if (m_jobs->item(r, 0)->text().toLongLong() == outcome.jobId) {
        m_jobs->selectRow(r);
        m_jobs->scrollToItem(m_jobs->item(r, 0));
      }
    }
  }
}

}  // namespace qx::ui

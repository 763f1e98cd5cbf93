/*
 * Works on one set of fields that each present() refills: the settings' texts go in, check()
 * judges them after each edit, and they go back to app::ServerSettings only when done() runs with
 * an accepted result. The two address rows share all their code and are told apart by the address
 * of m_update or m_cloud. The fleet URL has no Row; check() judges it along with whichever row it
 * is given. The validity rules, the connection test and the saving lie with ServerSettings, which
 * is held by reference and must outlive the dialog. An empty problem text means valid.
 */
#include "ui/ServerSettingsDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

#include "shell/MessageNumbers.h"
#include "ui/Binder.h"
#include "ui/Style.h"

namespace qx::ui {

ServerSettingsDialog::ServerSettingsDialog(app::ServerSettings& servers, const i18n::Language& language,
                                           QWidget* parent)
    : QDialog(parent), m_servers(servers), m_language(language) {
  setObjectName(QStringLiteral("ServerSettingsDialog"));
  auto* rows = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  rows->addLayout(grid);
  int line = 0;
  // Each pass uses three grid lines, for the title, the fields and the state: 0 to 2 for the
  // update server, 3 to 5 for the cloud server. The fleet's title, field and state then follow on
  // 6 to 8.
  for (auto* row : {&m_update, &m_cloud}) {
    *row = makeRow(row == &m_update ? QStringLiteral("Update") : QStringLiteral("Cloud"));
    grid->addWidget(row->title, line++, 0, 1, 5);
    grid->addWidget(row->hostCaption, line, 0);
    grid->addWidget(row->host, line, 1);
    grid->addWidget(row->portCaption, line, 2);
    grid->addWidget(row->port, line, 3);
    grid->addWidget(row->test, line++, 4);
    grid->addWidget(row->state, line++, 0, 1, 5);
  }
  m_fleetTitle = new QLabel(this);
  makeHeading(m_fleetTitle);
  m_fleetTitle->setWordWrap(true);
  m_fleet = new QLineEdit(this);
  m_fleet->setObjectName(QStringLiteral("FleetDatabaseUrl"));
  m_fleetTitle->setBuddy(m_fleet);
  m_fleetState = new QLabel(this);
  m_fleetState->setObjectName(QStringLiteral("FleetDatabaseState"));
  m_fleetState->setWordWrap(true);
  m_fleetState->setTextFormat(Qt::PlainText);
  m_fleetState->setStyleSheet(QStringLiteral("color: #A0302A;"));
  grid->addWidget(m_fleetTitle, line++, 0, 1, 5);
  grid->addWidget(m_fleet, line++, 0, 1, 5);
  grid->addWidget(m_fleetState, line++, 0, 1, 5);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_save = new QPushButton(this);
  m_save->setObjectName(QStringLiteral("ServersSave"));
  // Enter in a field presses Save, and does nothing while check() keeps Save disabled.
  m_save->setDefault(true);
  m_cancel = new QPushButton(this);
  m_cancel->setObjectName(QStringLiteral("ServersCancel"));
  buttons->addWidget(m_save);
  buttons->addWidget(m_cancel);
  rows->addLayout(buttons);
  // Any row would do, since check() judges the fleet URL on each call; passing m_update also
  // rewrites that row's state, so a test result shown there goes away.
  QObject::connect(m_fleet, &QLineEdit::textEdited, this, [this] { check(m_update); });
  QObject::connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Builds a row's widgets and returns the pointers by value; the caller stores them in m_update or
// m_cloud.
ServerSettingsDialog::Row ServerSettingsDialog::makeRow(const QString& name) {
  Row row;
  row.title = new QLabel(this);
  makeHeading(row.title);
  row.hostCaption = new QLabel(this);
  row.host = new QLineEdit(this);
  row.host->setObjectName(name + QStringLiteral("Host"));
  row.host->setMinimumWidth(220);
  row.portCaption = new QLabel(this);
  row.port = new QLineEdit(this);
  row.port->setObjectName(name + QStringLiteral("Port"));
  // Five characters are enough for the highest port, 65535, but this limits only the length: 99999
  // can still be typed and reaches problem() as text.
  row.port->setMaxLength(5);
  row.port->setMaximumWidth(70);
  row.test = new QPushButton(this);
  row.test->setObjectName(name + QStringLiteral("Test"));
  row.state = new QLabel(this);
  row.state->setObjectName(name + QStringLiteral("State"));
  row.state->setWordWrap(true);
  row.state->setTextFormat(Qt::PlainText);
  row.hostCaption->setBuddy(row.host);
  row.portCaption->setBuddy(row.port);
  // The handlers outlive the local row, so they capture the member that will hold its copy. The
  // name must be exactly "Update" for the first row; any other name selects m_cloud.
  Row* stored = name == QStringLiteral("Update") ? &m_update : &m_cloud;
  QObject::connect(row.host, &QLineEdit::textEdited, this, [this, stored] { check(*stored); });
  QObject::connect(row.port, &QLineEdit::textEdited, this, [this, stored] { check(*stored); });
  QObject::connect(row.test, &QPushButton::clicked, this, [this, stored] { test(*stored); });
  return row;
}

QString ServerSettingsDialog::message(int number) const {
  return toQt(m_language.GetMessageDef(number, ""));
}

// The texts as typed, with no trimming here. Checking, testing and saving all read a row through
// this, so they see the same address.
app::ServerAddressText ServerSettingsDialog::addressOf(const Row& row) {
  return {fromQt(row.host->text()), fromQt(row.port->text())};
}

// Test depends on its own row alone, Save on both rows and the fleet URL: with a good update
// address and a bad cloud one, the update row can be tested but nothing can be saved. Writing the
// state also removes the result of an earlier test, which no longer fits the edited text.
void ServerSettingsDialog::check(Row& row) {
  const std::string problem = m_servers.problem(addressOf(row));
  row.state->setText(toQt(problem));
  row.state->setStyleSheet(problem.empty() ? QString() : QStringLiteral("color: #A0302A;"));
  row.test->setEnabled(problem.empty());
  const std::string fleet = m_fleet != nullptr ? m_servers.fleetProblem(fromQt(m_fleet->text())) : std::string();
  if (m_fleetState != nullptr) {
    m_fleetState->setText(toQt(fleet));
  }
  m_save->setEnabled(m_servers.problem(addressOf(m_update)).empty() && m_servers.problem(addressOf(m_cloud)).empty() &&
                     fleet.empty());
}

void ServerSettingsDialog::test(Row& row) {
  row.state->setStyleSheet(QString());
  // Set before the test starts, so that the answer replaces this text however soon it comes.
  row.state->setText(message(shell::kMessageServersTesting));
  // The other row's test, if one runs, is given up: one connection at a time.
  Row* other = &row == &m_update ? &m_cloud : &m_update;
  if (other->state->text() == message(shell::kMessageServersTesting)) {
    other->state->clear();
  }
  // The answer may come after the dialog and its labels are gone; the guarded pointer is null by
  // then and the answer is dropped.
  QPointer<QLabel> state = row.state;
  m_servers.test(addressOf(row), [state](const std::string& text, bool reached) {
    if (state.isNull()) {
      return;
    }
    state->setText(toQt(text));
    state->setStyleSheet(reached ? QStringLiteral("color: #2E7D32;") : QStringLiteral("color: #A0302A;"));
  });
}

// Also serves a dialog that is already open: edits not yet saved are overwritten, and the window
// comes to the front.
void ServerSettingsDialog::present() {
  setWindowTitle(message(shell::kMessageServersTitle).remove(QStringLiteral("...")));
  const app::ServerAddressText update = m_servers.update();
  const app::ServerAddressText cloud = m_servers.cloud();
  for (auto [row, address, title] : {std::tuple{&m_update, update, shell::kMessageServersUpdate},
                                     std::tuple{&m_cloud, cloud, shell::kMessageServersCloud}}) {
    row->title->setText(message(title));
    row->hostCaption->setText(message(shell::kMessageServersHost));
    row->portCaption->setText(message(shell::kMessageServersPort));
    row->test->setText(message(shell::kMessageServersTest));
    row->host->setText(toQt(address.host));
    row->port->setText(toQt(address.port));
    // setText does not emit textEdited, so the check has to be called here. In the first pass the
    // cloud row still holds its previous text; the later checks settle the state of Save.
    check(*row);
  }
  m_fleetTitle->setText(message(shell::kMessageServersFleet));
  m_fleet->setText(toQt(m_servers.fleetDatabase()));
  // Runs again because the fleet field has only now been filled; the checks in the loop judged its
  // previous text.
  check(m_update);
  m_save->setText(message(shell::kMessageServersSave));
  m_cancel->setText(message(shell::kMessageServersCancel));
  show();
  raise();
  activateWindow();
}

// Save, Cancel and Escape all end here, so a running test is given up whichever way the dialog is
// left. The fleet URL is applied only after the addresses were accepted. Returning without
// QDialog::done is what keeps the dialog open.
void ServerSettingsDialog::done(int result) {
  m_servers.cancelTest();
  if (result == QDialog::Accepted) {
    std::string problem = m_servers.apply(addressOf(m_update), addressOf(m_cloud));
    if (problem.empty()) {
      problem = m_servers.applyFleetDatabase(fromQt(m_fleet->text()));
    }
    if (!problem.empty()) {
      // A bad address, or a settings file that could not keep them, keeps the dialog open
      // with the reason.
      m_update.state->setText(toQt(problem));
      m_update.state->setStyleSheet(QStringLiteral("color: #A0302A;"));
      return;
    }
  }
  QDialog::done(result);
}

}  // namespace qx::ui

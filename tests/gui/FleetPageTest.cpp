// The fleet page through the window's widgets, on a real SQLite file made with qxfleet's
// store: when it is there, what it shows, the jobs it queues and what it refuses.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "FirmwareBytes.h"
#include "TestApp.h"
#include "WindowFixture.h"
#include "qtplatform/SqlJobStore.h"
#include "shell/ShellControls.h"
#include "ui/FleetPageWidget.h"
#include "ui/MainWindowWidget.h"

using namespace qx;

namespace {

constexpr const char* kImeiA = "356938035643809";
constexpr const char* kImeiB = "490154203237518";

// The window in English over a config.ini that names the fleet database (none for an
// empty URL), shown and active.
struct FleetWindow {
  test::TestApp t;
  std::string database = (t.dir / "fleet.sqlite").string();
  std::unique_ptr<ui::MainWindowWidget> window;

  explicit FleetWindow(bool withDatabase = true, std::string url = {}) {
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng",
                               std::filesystem::copy_options::overwrite_existing);
    if (url.empty() && withDatabase) {
      url = "sqlite:" + database;
    }
    t.dir.write("config.ini",
                "[Settings]\nLanguage=english\n" + (url.empty() ? "" : "[Fleet]\nDatabase=" + url + "\n"));
    // The window program opens its database through its network module; the tests link
    // the store itself.
    window = std::make_unique<ui::MainWindowWidget>(t.app.window());
    window->setStoreOpener([](const std::string& url) {
      fleet::FleetPage::Opened opened;
      opened.store = qt::SqlJobStore::open(url, opened.error, &opened.newerSchema);
      return opened;
    });
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
      qFatal("window not active");
  }
  // The database as qxfleet opens it.
  [[nodiscard]] std::unique_ptr<qt::SqlJobStore> store() const {
    std::string error;
    auto s = qt::SqlJobStore::open("sqlite:" + database, error);
    if (!s)
      qFatal("%s", error.c_str());
    return s;
  }
  template <class W = QWidget>
  W* widget(const char* name) {
    return test::namedWidget<W>(*window, QString::fromLatin1(name));
  }
  QWidget* picture() { return widget(shell::kFleetPicture); }
  int page() { return t.app.form.pages("RzPageControl1").activePage(); }
  // The fleet's picture clicked: the fleet page shows.
  void openPage() {
    QTest::mouseClick(picture(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(page(), shell::kPageFleet);
  }
  QTableWidget* modems() { return widget<QTableWidget>("FleetModems"); }
  QTableWidget* jobs() { return widget<QTableWidget>("FleetJobs"); }
  QString state() { return widget<QLabel>("FleetState")->text(); }
  QStringList column(QTableWidget* table, int c) {
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
      texts << table->item(r, c)->text();
    return texts;
  }
  void clickRow(QTableWidget* table, int row) {
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
    QCoreApplication::processEvents();
  }
  // "Queue for IMEI...": the dialog filled and its Add clicked; the dialog's message.
  QString queue(const QString& imei, int kind) {
    QTest::mouseClick(widget<QPushButton>("FleetQueue"), Qt::LeftButton);
    auto* dialog = widget<QDialog>("FleetQueueDialog");
    if (!dialog->isVisible())
      qFatal("no queue dialog");
    auto* edit = widget<QLineEdit>("FleetQueueImei");
    edit->selectAll();
    QTest::keyClicks(edit, imei);
    widget<QComboBox>("FleetQueueKind")->setCurrentIndex(kind);
    QTest::mouseClick(widget<QPushButton>("FleetQueueAdd"), Qt::LeftButton);
    QCoreApplication::processEvents();
    const QString said = widget<QLabel>("FleetQueueState")->text();
    if (dialog->isVisible())
      dialog->reject();
    return said;
  }
};

enum QueueKind { kWrite = 0, kFlash = 1, kRead = 2, kStatus = 3, kRestart = 4 };

}  // namespace

class FleetPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Without a fleet database there is no page: no picture, no key, no page step to it, and
  // no database is opened. Set in config.ini, the picture shows, and the database is opened
  // only when the page first shows; set or cleared in the servers' dialog, the page comes
  // and goes at once and config.ini keeps the URL.
  void thePageIsThereOnlyWhileAFleetDatabaseIsSet() {
    {
      FleetWindow none(false);
      QVERIFY(!none.picture()->isVisible());
      QVERIFY(none.window->findChild<QWidget*>(QStringLiteral("FleetPage")) == nullptr);
      none.t.app.mainWindow.SelectPage(shell::kPageCloud);
      QTest::keyClick(none.window.get(), Qt::Key_E, Qt::AltModifier);
      QTest::keyClick(none.window.get(), Qt::Key_PageDown, Qt::ControlModifier);
      QCOMPARE(none.page(), shell::kPageRemote);

      // The servers' dialog sets it: the picture shows, config.ini keeps it.
      none.t.app.mainWindow.SelectPage(shell::kPageCloud);
      QCoreApplication::processEvents();
      QTest::mouseClick(none.widget<QPushButton>("ServersButton"), Qt::LeftButton);
      auto* url = none.widget<QLineEdit>("FleetDatabaseUrl");
      QTest::keyClicks(url, QStringLiteral("mysql://host/db"));
      QVERIFY(!none.widget<QPushButton>("ServersSave")->isEnabled());
      QVERIFY(!none.widget<QLabel>("FleetDatabaseState")->text().isEmpty());
      url->clear();
      QTest::keyClicks(url, QString::fromStdString("sqlite:" + none.database));
      QTest::mouseClick(none.widget<QPushButton>("ServersSave"), Qt::LeftButton);
      QVERIFY(none.picture()->isVisible());
      QVERIFY(none.t.dir.read("config.ini").find("Database=sqlite:" + none.database) != std::string::npos);
      QTest::keyClick(none.window.get(), Qt::Key_PageDown, Qt::ControlModifier);
      QCOMPARE(none.page(), shell::kPageFleet);

      // Cleared, the page goes and the window shows the settings.
      QTest::mouseClick(none.widget<QPushButton>("ServersButton"), Qt::LeftButton);
      url->clear();
      QTest::mouseClick(none.widget<QPushButton>("ServersSave"), Qt::LeftButton);
      QVERIFY(!none.picture()->isVisible());
      QCOMPARE(none.page(), shell::kPageSettings);
    }
    FleetWindow set;
    QVERIFY(set.picture()->isVisible());
    QVERIFY(!std::filesystem::exists(set.database));  // not opened at the start
    QVERIFY(set.window->findChild<QWidget*>(QStringLiteral("FleetPage")) == nullptr);
    QTest::keyClick(set.window.get(), Qt::Key_E, Qt::AltModifier);
    QCOMPARE(set.page(), shell::kPageFleet);
    QCoreApplication::processEvents();
    QVERIFY(std::filesystem::exists(set.database));  // opened, as qxfleet opens it
    QVERIFY(set.state().isEmpty());
    QVERIFY(set.widget<QPushButton>("FleetQueue")->isEnabled());
  }

  // The tables read again on a timer only while the page shows; a modem picked shows its
  // jobs alone, and a pending job can be cancelled.
  void theTablesShowTheModemsAndJobsOfTheStore() {
    FleetWindow f;
    {
      auto store = f.store();
      fleet::NewJob job;
      job.imei = kImeiA;
      job.kind = fleet::JobKind::Read;
      fleet::NewJob other = job;
      other.imei = kImeiB;
      other.kind = fleet::JobKind::Restart;
      store->addJobs({job, other, job}, 1000);
      fleet::ModemRecord seen;
      seen.imei = kImeiA;
      seen.lastSeen = 5000;
      seen.peer = "10.1.2.3";
      seen.firmware = "2.0004.0012.01";
      seen.signal = 21;
      store->modemSeen(seen, "s1", 5060);
    }
    f.openPage();
    QCOMPARE(f.column(f.modems(), 0), (QStringList{kImeiA, kImeiB}));
    QCOMPARE(f.column(f.modems(), 2), (QStringList{"10.1.2.3", ""}));
    QCOMPARE(f.column(f.modems(), 3), (QStringList{"2.0004.0012.01", ""}));
    QCOMPARE(f.column(f.modems(), 4), (QStringList{"21", "—"}));
    QCOMPARE(f.column(f.modems(), 5), (QStringList{"2", "1"}));
    QCOMPARE(f.modems()->item(1, 1)->text(), QStringLiteral("never"));
    QCOMPARE(f.column(f.jobs(), 1), (QStringList{kImeiA, kImeiB, kImeiA}));
    QCOMPARE(f.column(f.jobs(), 2), (QStringList{"read", "restart", "read"}));
    QCOMPARE(f.column(f.jobs(), 3), (QStringList{"pending", "pending", "pending"}));

    auto* timer = f.widget<ui::FleetPageWidget>("FleetPage")->findChild<QTimer*>();
    QVERIFY(timer->isActive());
    // A job added by qxfleet meanwhile shows at the next reading.
    {
      fleet::NewJob job;
      job.imei = kImeiB;
      job.kind = fleet::JobKind::Status;
      f.store()->addJobs({job}, 1001);
    }
    QTest::mouseClick(f.widget<QPushButton>("FleetRefresh"), Qt::LeftButton);
    QCOMPARE(f.jobs()->rowCount(), 4);

    f.clickRow(f.modems(), 1);
    QVERIFY(!f.widget<QCheckBox>("FleetAllModems")->isChecked());
    QCOMPARE(f.column(f.jobs(), 1), (QStringList{kImeiB, kImeiB}));
    auto* cancel = f.widget<QPushButton>("FleetCancelJob");
    QVERIFY(!cancel->isEnabled());
    f.clickRow(f.jobs(), 0);
    QVERIFY(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(f.jobs()->item(0, 3)->text(), QStringLiteral("cancelled"));
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(f.store()->job(2)->state, fleet::JobState::Cancelled);
    QTest::mouseClick(f.widget<QCheckBox>("FleetAllModems"), Qt::LeftButton);
    QCOMPARE(f.jobs()->rowCount(), 4);

    f.t.app.mainWindow.SelectPage(shell::kPageSettings);
    QCoreApplication::processEvents();
    QVERIFY(!timer->isActive());
  }

  // A write queued from the window carries the configuration file the window saves, byte
  // for byte; a flash the firmware page's file; the job shows in the table at once.
  void queuedJobsCarryTheWindowsFiles() {
    FleetWindow f;
    f.t.app.form.edit("CON_ADR1").setText("fleet.example:8080");
    const std::string saved = (f.t.dir / "saved.fcg").string();
    QVERIFY(f.t.app.configFiles.SaveConfigToFile(saved));
    const std::string firmware = f.t.dir.write("fw.bin", test::firmwareBytes(test::Header{})).string();
    QVERIFY(f.t.app.flashing.OpenFWFileSTM(firmware));
    f.openPage();

    QCOMPARE(f.queue(kImeiA, kWrite), QString());
    QCOMPARE(f.jobs()->rowCount(), 1);
    QCOMPARE(f.jobs()->selectionModel()->selectedRows().size(), 1);
    QVERIFY(f.state().contains(QStringLiteral("Job 1 added")));
    QCOMPARE(f.queue(kImeiA, kFlash), QString());
    QCOMPARE(f.queue(kImeiB, kRestart), QString());
    QCOMPARE(f.column(f.jobs(), 2).at(0).section(' ', 0, 0), QStringLiteral("write"));
    QCOMPARE(f.column(f.jobs(), 2).at(1), QStringLiteral("flash fw.bin"));

    auto store = f.store();
    const auto write = store->claim(kImeiA, "test", 2'000'000'000, 60, {});
    QVERIFY(write && write->kind == fleet::JobKind::Write);
    const std::string file = f.t.dir.read("saved.fcg");
    QCOMPARE(std::string(write->payload.begin(), write->payload.end()), file);
    QVERIFY(store->finish(fleet::JobResult{0, write->id, 2'000'000'001, kImeiA, "", fleet::JobKind::Write, "completed",
                                           fleet::JobState::Done, 0, 1, 2, "", "test"},
                          0));
    const auto flash = store->claim(kImeiA, "test", 2'000'000'002, 60, {});
    QVERIFY(flash && flash->kind == fleet::JobKind::Flash);
    QCOMPARE(std::string(flash->payload.begin(), flash->payload.end()), f.t.dir.read("fw.bin"));
  }

  // A bad IMEI, a flash without a firmware file: the dialog says why and nothing is queued.
  void refusedJobsAddNothing() {
    FleetWindow f;
    f.openPage();
    struct Case {
      const char* imei;
      int kind;
      const char* says;
    };
    const Case cases[] = {
        {"35693803564380", kRead, "is no IMEI"},    // 14 digits
        {"356938035643808", kWrite, "is no IMEI"},  // the wrong check digit
        {"35693803564380X", kStatus, "is no IMEI"},     {"", kRestart, "is no IMEI"},
        {kImeiA, kFlash, "No firmware file is chosen"},
    };
    for (const Case& c : cases) {
      const QString said = f.queue(QString::fromLatin1(c.imei), c.kind);
      QVERIFY2(said.contains(QString::fromLatin1(c.says)), qPrintable(said));
    }
    QCOMPARE(f.jobs()->rowCount(), 0);
    QVERIFY(f.store()->jobs(std::nullopt, std::nullopt).empty());
  }

  // A database of a newer program, or a file that is no database: the page says so, offers
  // no queueing and leaves the file as it was.
  void aDatabaseThatCannotBeUsedIsSaidAndLeftAlone() {
    struct Case {
      const char* name;
      const char* says;
    };
    const Case cases[] = {
        {"newer.sqlite", "made by a newer version"},
        {"garbage.sqlite", "cannot be opened"},
    };
    for (const Case& c : cases) {
      test::TempDir dir;
      const std::string path = (dir / c.name).string();
      if (std::string(c.name) == "newer.sqlite") {
        std::string error;
        QVERIFY(qt::SqlJobStore::open("sqlite:" + path, error));
        auto db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(QString::fromStdString(path));
        QVERIFY(db.open());
        QSqlQuery(db).exec("UPDATE schema_version SET version = 99");
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("raw");
      } else {
        dir.write(c.name, std::string(4096, 'x'));
      }
      const std::string before = dir.read(c.name);
      FleetWindow f(true, "sqlite:" + path);
      f.openPage();
      QVERIFY2(f.state().contains(QString::fromLatin1(c.says)), qPrintable(f.state()));
      QVERIFY(!f.widget<QPushButton>("FleetQueue")->isEnabled());
      QCOMPARE(f.modems()->rowCount(), 0);
      QTest::mouseClick(f.widget<QPushButton>("FleetRefresh"), Qt::LeftButton);
      QVERIFY(f.state().contains(QString::fromLatin1(c.says)));
      QVERIFY(dir.read(c.name) == before);
    }
  }
};

int runFleetPageTests(int argc, char** argv) {
  FleetPageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "FleetPageTest.moc"

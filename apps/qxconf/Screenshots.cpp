/*
 * Walks the window through its pages and panels and writes a picture of each state. The example
 * configuration is entered once, before the language loop, so both languages show the same
 * content. Each helper returns its number of failed pictures and takeScreenshots adds them up, so
 * one failure does not stop the rest. States opened for a picture, such as the operation list, the
 * update offer or the doctor's dialog, are closed again so that they do not show in later ones.
 */
#include "Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>

#include "config/ConfigControls.h"
#include "doctor/DoctorLink.h"
#include "link/ConfigExchange.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace {

// Indexed by the number given to SelectPage, so the order must match the window's pages.
const char* const kPageNames[] = {"settings", "monitor", "firmware", "remote", "cloud"};
// The settings page's tabs, in their order.
const char* const kSettingsTabs[] = {"main", "inputs", "handler", "modbus", "directions", "analyzer"};

// One round of event handling would grab a half-settled layout, hence the three passes. Returns 0
// or 1, so that callers can add it to their failure count.
int save(qx::ui::MainWindowWidget& window, const QString& path) {
  // Layouts settle in steps (a hidden label, then its group, then the scrolled page).
  for (int pass = 0; pass < 3; ++pass) {
    QApplication::processEvents();
  }
  return window.grab().save(path) ? 0 : 1;
}

// What an engineer might have entered, so that the pictures show real content. It goes
// through the editors' rules as the user's clicks would.
void fillExampleConfiguration(qx::app::App& app) {
  auto& f = app.form;
  f.checkBox("CON_EN1").setChecked(true);
  f.edit("CON_ADR1").setText("203.0.113.10:9000");
  f.edit("CON_TIME1").setText("600");
  f.edit("CON_ADR2").setText("telemetry.example.net");
  f.list("OPERATOR2").setIndex(qx::config::kOperatorUserApn);
  f.edit("UserAPN2").setText("internet.example");
  f.checkBox("RS485EN").setChecked(true);
  f.list("IN1TYPE").setIndex(1);
  f.list("IN1ACT").setIndex(2);
  for (int item : {2, 4, 6, 10, 11}) {
    f.checkList("UPSTR").setChecked(item, true);
  }

  struct Register {
    const char* slave;
    const char* reg;
    int command, count, type, period;
  };
  // The four numbers are list item indexes, not register values. The last entry puts slave 17 and
  // register 4096 into the edits and selects items 2, 1, 0 and 3 in MBCOM, MBLEN, MBDTYPE and
  // MBTime, before MBADDClick is called.
  for (const Register& r : {Register{"1", "100", 2, 0, 1, 0}, Register{"1", "101", 2, 0, 1, 0},
                            Register{"1", "200", 3, 1, 2, 1}, Register{"17", "4096", 2, 1, 0, 3}}) {
    f.edit("MBSID").setText(r.slave);
    f.edit("MBREG").setText(r.reg);
    f.list("MBCOM").setIndex(r.command);
    f.list("MBLEN").setIndex(r.count);
    f.list("MBDTYPE").setIndex(r.type);
    f.list("MBTime").setIndex(r.period);
    app.modbusEditor.MBADDClick();
  }

  // Sources 1 to 3 are the factory's; a fourth row carries connection 1 to RS485.
  const auto& rows = app.directions.rows();
  // The indexes below reach the third row, so a shorter table is left as it is.
  if (rows.size() >= 3) {
    rows[1]->cb2.setIndex(1);
    rows[2]->cb2.setIndex(2);
    rows[2]->cb4.setIndex(2);
  }
  app.directions.AddSrcDst(qx::config::DirectionRecord{4, 2, 0x01, 0});

  auto& rules = f.grid("LOGICGRID");
  struct Rule {
    int row, operation;
    const char *p1, *p2, *p3;
  };
  for (const Rule& r : {Rule{1, 1, "3", "120", "1"}, Rule{2, 5, "3", "150", "1"}, Rule{3, 7, "", "", "2"}}) {
    // LaComboSelect takes no row, so the rule's cell is selected first. The three parameters then
    // go straight into columns 2 to 4 of the same row.
    app.analyzerEditor.LOGICGRIDSelectCell(1, r.row);
    f.list("LaCombo").setIndex(r.operation);
    app.analyzerEditor.LaComboSelect();
    rules.setCell(r.row, 2, r.p1);
    rules.setCell(r.row, 3, r.p2);
    rules.setCell(r.row, 4, r.p3);
  }
  app.analyzerEditor.LaComboExit();
  rules.setSelectedRow(-1);
}

int saveSettingsTabs(qx::ui::MainWindowWidget& window, qx::app::App& app, const QString& dir, const char* language) {
  app.mainWindow.SelectPage(qx::shell::kPageSettings);
  auto& tabs = app.form.pages("ConfigPages");
  int failures = 0;
  // The tab number also picks the file name, so a tab added to the form needs its name in
  // kSettingsTabs too.
  for (int tab = 0; tab < tabs.pageCount(); ++tab) {
    tabs.setActivePage(tab);
    auto* rules = qobject_cast<QTableWidget*>(window.binder().widgetOf("LOGICGRID"));
    // The grid is visible only while its own tab is the active one, so the other tabs skip this
    // step.
    if (rules != nullptr && rules->isVisible()) {
      // The operation list open over the second rule, as a click there opens it.
      QApplication::processEvents();
      rules->setCurrentCell(2, 1);
    }
    failures += save(window, QStringLiteral("%1/settings-%2-%3.png").arg(dir, kSettingsTabs[tab], language));
    if (rules != nullptr && rules->isVisible()) {
      app.analyzerEditor.LaComboExit();
      // With no current cell left, setting cell (2, 1) counts as a change again when the second
      // language comes round.
      rules->setCurrentCell(-1, -1);
    }
  }
  // The main tab scrolls: its lower half too.
  tabs.setActivePage(0);
  if (auto* scroll = qobject_cast<QScrollArea*>(window.binder().widgetOf("TabSheet20"))) {
    // The scroll bar's maximum is right only after the newly active tab has been laid out.
    QApplication::processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    failures += save(window, QStringLiteral("%1/settings-main-end-%2.png").arg(dir, language));
    scroll->verticalScrollBar()->setValue(0);
  }
  return failures;
}

// The title strip while no modem is found, and the doctor's report its link opens (of
// this machine's ports, as they are).
int saveDoctor(qx::ui::MainWindowWidget& window, qx::app::App& app, const QString& dir, const char* language) {
  // Repeats the "no modem" report as often as the link needs before it shows, instead of waiting
  // for real ticks.
  for (int tick = 0; tick < qx::doctor::DoctorLink::kTicksBeforeShown; ++tick) {
    app.doctorLink.update(false, app.search.explicitPort());
  }
  int failures = save(window, QStringLiteral("%1/no-modem-%2.png").arg(dir, language));
  app.form.button(qx::doctor::kDoctorLinkControl).click();
  // The dialog is looked up by object name right after the click, which works only while it opens
  // without blocking and is a descendant of the window.
  auto* dialog = window.findChild<QDialog*>(QStringLiteral("DoctorDialog"));
  if (dialog == nullptr) {
    return failures + 1;
  }
  for (int pass = 0; pass < 3; ++pass) {
    QApplication::processEvents();
  }
  failures += dialog->grab().save(QStringLiteral("%1/doctor-%2.png").arg(dir, language)) ? 0 : 1;
  dialog->hide();
  // Reports a modem as present, so that the link does not stay on from this run into the next
  // language's pictures.
  app.doctorLink.update(true, app.search.explicitPort());
  return failures;
}

}  // namespace

int takeScreenshots(qx::ui::MainWindowWidget& window, qx::app::App& app, const QString& dir) {
  QDir().mkpath(dir);
  fillExampleConfiguration(app);
  int failures = 0;
  for (const char* language : {"russian", "english"}) {
    if (app.session.language != language) {
      app.mainWindow.LangImageClick();
    }
    failures += saveSettingsTabs(window, app, dir, language);
    // Page 0 is the settings page, which saveSettingsTabs has already taken tab by tab.
    for (int page = 1; page < 5; ++page) {
      app.mainWindow.SelectPage(page);
      failures += save(window, QStringLiteral("%1/%2-%3.png").arg(dir, kPageNames[page], language));
    }
    app.mainWindow.SelectPage(qx::shell::kPageSettings);
    app.messages.MessageShow(app.language.GetMessage(4));
    failures += save(window, QStringLiteral("%1/message-%2.png").arg(dir, language));
    app.messages.ShowProgress(qx::link::ConfigExchange::kTransferTicks,
                              app.language.GetMessage(qx::shell::kMessageReading));
    failures += save(window, QStringLiteral("%1/progress-%2.png").arg(dir, language));
    app.messages.showPasswordPage();
    failures += save(window, QStringLiteral("%1/password-%2.png").arg(dir, language));
    app.messages.EndProgress("0");
    // The offer's texts are filled in and its panel shown by hand, so the picture does not depend
    // on an update being found.
    auto& offer = app.form.get<qx::form::Group>("Panel32");
    app.form.label("Label430").setCaption(app.language.GetMessage(qx::shell::kMessageNewFirmwareOffer));
    app.form.label("Label429").setCaption("qxt402_fw12_0005_0031_07.bin");
    offer.setVisible(true);
    failures += save(window, QStringLiteral("%1/update-offer-%2.png").arg(dir, language));
    offer.setVisible(false);
    failures += saveDoctor(window, app, dir, language);
  }
  return failures;
}

// The firmware, remote configuration and cloud pages.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <QPushButton>
#include "remote/RemoteControls.h"

#include "ui/Pages.h"
#include "ui/Style.h"

namespace qx::ui {

// Stacks the page from top to bottom. The strings are the names of the core's controls, by which
// the Binder ties each widget to its control, so changing one here breaks that tie.
QWidget* buildFirmwarePage(Binder& b, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(12, 12, 12, 12);
  rows->setSpacing(8);
  auto* title = b.label("Label63", page);
  makeHeading(title);
  rows->addWidget(title);
  auto* fileRow = new QHBoxLayout;
  // The stretch gives the file name all the width that the button leaves.
  fileRow->addWidget(b.edit("Firmware_name", page), 1);
  fileRow->addWidget(b.button("Open_fw", page));
  rows->addLayout(fileRow);

  auto* info = new QGroupBox(page);
  auto* lines = new QVBoxLayout(info);
  // The lines appear in the order of this list. Their text can be selected with the mouse for
  // copying, and the minimum height keeps a short or empty line from shrinking the box.
  for (const char* name : {"FWRunning", "FWVer", "FWHARDVER", "FWSize", "FWCRC", "FWbuild", "BootVer"}) {
    auto* line = b.label(name, info);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setMinimumHeight(18);
    lines->addWidget(line);
  }
  rows->addWidget(info);
  rows->addWidget(b.progress("Progress_flash", page));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(b.button("Program_flash", page));
  buttons->addWidget(b.button("RebootinBoot", page));
  // The stretch between them holds the last button at the right edge, apart from the two on the
  // left.
  buttons->addStretch(1);
  buttons->addWidget(b.button("Getfirmware", page));
  rows->addLayout(buttons);
  // Takes the spare height, so the rows stay together at the top when the window grows.
  rows->addStretch(1);
  return page;
}

QWidget* buildRemotePage(Binder& b, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(12, 12, 12, 12);
  rows->setSpacing(12);

  auto* server = b.groupBox("RzGroupBox5", page);
  auto* serverGrid = new QGridLayout(server);
  serverGrid->addWidget(b.label("Label35", server), 0, 0);
  auto* port = b.edit("RconfPort", server);
  port->setMaximumWidth(90);
  serverGrid->addWidget(port, 0, 1);
  serverGrid->addWidget(b.button("Button1", server), 0, 2);
  // Column 3 has no widget of its own and takes the spare width, which keeps the caption, port and
  // button together on the left. The state below spans all four columns and wraps across the full
  // width.
  serverGrid->setColumnStretch(3, 1);
  auto* state = b.label("ConfServState", server);
  state->setWordWrap(true);
  serverGrid->addWidget(state, 1, 0, 1, 4);
  rows->addWidget(server);

  auto* transparent = b.groupBox("RzGroupBox8", page);
  auto* grid = new QGridLayout(transparent);
  grid->addWidget(b.label("TransPortLabel", transparent), 0, 0);
  grid->addWidget(b.comboBox("TransPort", transparent), 1, 0);
  grid->addWidget(b.label("TransBaudLabel", transparent), 0, 1);
  QStringList rates;
  // The rates offered come from the remote module's table, in its order, so a new rate is added
  // there and not here.
  for (const char* rate : remote::kTransBaudRates) {
    rates << QString::fromLatin1(rate);
  }
  grid->addWidget(b.editCombo("TransBaud", rates, transparent), 1, 1);
  grid->addWidget(b.button("OpenTransPort", transparent), 1, 2);
  grid->setColumnStretch(3, 1);
  auto* warning = b.label("Label50", transparent);
  warning->setWordWrap(true);
  warning->setStyleSheet(QStringLiteral("color: #A0302A;"));
  grid->addWidget(warning, 2, 0, 1, 4);
  rows->addWidget(transparent);
  rows->addStretch(1);
  return page;
}

QWidget* buildCloudPage(Binder& b, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(12, 12, 12, 12);
  auto* cloud = b.groupBox("RzGroupBox7", page);
  auto* grid = new QGridLayout(cloud);
  grid->addWidget(b.label("IMEICloudLabel", cloud), 0, 0);
  auto* imei = b.edit("IMEICLOUD", cloud);
  imei->setMaximumWidth(180);
  grid->addWidget(imei, 0, 1);
  grid->addWidget(b.button("ModemIMEI", cloud), 0, 2);
  grid->setColumnStretch(3, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(b.button("UploadConfigButton", cloud));
  buttons->addWidget(b.button("DownloadConfigButton", cloud));
  // Aligned left, the pair keeps its natural width instead of filling the two columns it spans.
  grid->addLayout(buttons, 1, 0, 1, 2, Qt::AlignLeft);
  auto* autoSend = b.checkBox("AutoSendConfig", cloud);
  grid->addWidget(autoSend, 2, 0, 1, 4);
  rows->addWidget(cloud);
  // The update and cloud servers' addresses; the window names the button and opens the
  // dialog.
  auto* servers = new QPushButton(page);
  // Made without the Binder, and given neither text nor click handler here. The object name is
  // what it can be found by among the page's children, so it must stay in step with the code that
  // looks it up.
  servers->setObjectName(QStringLiteral("ServersButton"));
  rows->addWidget(servers, 0, Qt::AlignLeft);
  rows->addStretch(1);
  return page;
}

}  // namespace qx::ui

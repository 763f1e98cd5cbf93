#include "ui/MainWindowWidget.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <cctype>

#include "shell/ShellControls.h"
#include "ui/DoctorDialog.h"
#include "ui/Pages.h"
#include "ui/Style.h"
#include "ui/Widgets.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initResources() {
  Q_INIT_RESOURCE(qxui);
}

namespace qx::ui {
namespace {

using app::kWindowHeight;
using app::kWindowWidth;

constexpr int kFrame = 2;
constexpr int kStripHeight = 18;
constexpr int kMenuTop = 26;
constexpr int kMenuStep = 64;

// The title strip: dragging it moves the borderless window.
class TitleStrip : public QWidget {
 public:
  explicit TitleStrip(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, accentColour());
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) {
      return;
    }
    QWindow* handle = window()->windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
      return;
    }
    m_dragFrom = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    m_dragging = true;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (m_dragging) {
      window()->move(event->globalPosition().toPoint() - m_dragFrom);
    }
  }
  void mouseReleaseEvent(QMouseEvent* /*event*/) override { m_dragging = false; }

 private:
  QPoint m_dragFrom;
  bool m_dragging = false;
};

// A label whose text, when wider than the room the strip leaves it, is shortened in its
// middle ("/dev/serial/by-id/usb-STM…-if00"), the whole text then shown as its tooltip: a
// long port path keeps to its place instead of running under the strip's other parts.
void elideInPlace(QLabel* label) {
  label->setMinimumWidth(1);
  label->setTextFormat(Qt::PlainText);
  const auto shown = [label] {
    return label->fontMetrics().elidedText(label->text(), Qt::ElideMiddle, label->contentsRect().width());
  };
  new EventHook(label, [label, shown](QEvent* event) {
    if (event->type() == QEvent::Paint) {
      QPainter painter(label);
      painter.setPen(label->palette().color(QPalette::WindowText));
      painter.drawText(label->contentsRect(), static_cast<int>(label->alignment()), shown());
      return true;
    }
    if (event->type() == QEvent::ToolTip && label->toolTip().isEmpty() && shown() != label->text()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), label->text(), label);
      return true;
    }
    return false;
  });
}

QLabel* heading(QLabel* label) {
  makeHeading(label);
  return label;
}

}  // namespace

MainWindowWidget::MainWindowWidget(const app::WindowFacade& core, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_core(core),
      m_binder(std::make_unique<Binder>(core.form)) {
  initResources();
  setObjectName(QStringLiteral("MainWindow"));
  setFixedSize(kWindowWidth, kWindowHeight);
  // The hints of the menu pictures are their only words: shown on hover even while the
  // window is not the active one (a desktop without a window manager never makes it so).
  setAttribute(Qt::WA_AlwaysShowToolTips);
  buildTitleStrip();
  buildMenu();
  buildMainArea();
  buildUpdateOffer();
  buildMessagePanel();
  // Styled once its widgets stand: styled first, every page put in its place was styled
  // again with all its widgets, a third of the window's building.
  setStyleSheet(windowStyleSheet());
  m_core.mainWindow.minimizeRequested.connect([this] { showMinimized(); });
  m_core.mainWindow.closeRequested.connect([this] { close(); });
}

MainWindowWidget::~MainWindowWidget() {
  m_core.doctorLink.opened.disconnect(m_doctorConnection);
  // The widgets go before the binder that feeds them.
  const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  qDeleteAll(children);
}

void MainWindowWidget::buildTitleStrip() {
  auto* strip = new TitleStrip(this);
  strip->setObjectName(QStringLiteral("Panel9"));
  strip->setGeometry(kFrame, kFrame, kWindowWidth - 2 * kFrame, kStripHeight);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(6, 0, 2, 0);
  row->setSpacing(6);
  auto* caption = m_binder->label("FormCaption", strip);
  caption->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  row->addWidget(caption);
  row->addStretch(1);
  // "Why is no modem found?", while the search finds nothing: opens the doctor's report.
  auto* doctorLink = m_binder->button(doctor::kDoctorLinkControl, strip);
  doctorLink->setFlat(true);
  doctorLink->setCursor(Qt::PointingHandCursor);
  doctorLink->setFixedHeight(kStripHeight);
  doctorLink->setStyleSheet(
      QStringLiteral("QPushButton { color: white; text-decoration: underline; border: none; background: transparent;"
                     " padding: 0 2px; min-height: 0; font-size: 11px; }"));
  row->addWidget(doctorLink);
  m_doctorConnection = m_core.doctorLink.opened.connect([this](const doctor::DoctorView& view) {
    if (m_doctor == nullptr) {
      m_doctor = new DoctorDialog([this] { return m_core.doctorLink.examine(); }, this);
    }
    m_doctor->present(view);
  });
  auto* link = m_binder->label("ComPortDeviceCaption", strip);
  link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  link->setStyleSheet(QStringLiteral("color: white;"));
  elideInPlace(link);
  row->addWidget(link);
  auto* lang = m_binder->picture("LangImage", strip);
  lang->setFixedSize(28, kStripHeight);
  row->addWidget(lang);
  for (const char* name : {"MinzImage", "CloseImage"}) {
    auto* picture = m_binder->picture(name, strip);
    picture->setFixedSize(kStripHeight, kStripHeight);
    row->addWidget(picture);
  }
}

void MainWindowWidget::buildMenu() {
  const int left = (kWindowWidth - (shell::kMenuPictureCount - 1) * kMenuStep - app::kMenuPictureSize) / 2;
  for (int tag = 0; tag < shell::kMenuPictureCount; ++tag) {
    auto* picture = m_binder->picture("MImage" + std::to_string(tag), this);
    picture->setBaseSize(app::kMenuPictureSize, app::kMenuPictureHoverSize);
    picture->move(left + tag * kMenuStep, kMenuTop);
  }
}

void MainWindowWidget::buildMainArea() {
  auto* path = m_binder->label("LConfigPath", this);
  path->setGeometry(12, 80, kWindowWidth - 24, 16);
  path->setTextFormat(Qt::PlainText);
  auto* stack = new QStackedWidget(this);
  stack->setGeometry(6, 98, kWindowWidth - 12, 466);
  stack->addWidget(buildSettingsPage(m_core, *m_binder, stack));
  // The other pages are made when first opened; each fills itself from the core's state then.
  const auto later = [stack](std::function<QWidget*(QWidget * parent)> build) {
    stack->addWidget(new LazyPage(
        [build = std::move(build)](QWidget* content) {
          auto* rows = new QVBoxLayout(content);
          rows->setContentsMargins(0, 0, 0, 0);
          rows->addWidget(build(content));
        },
        stack));
  };
  Binder* binder = m_binder.get();
  const app::WindowFacade core = m_core;
  later([binder, core](QWidget* parent) { return buildMonitorPage(*binder, core, parent); });
  later([binder](QWidget* parent) { return buildFirmwarePage(*binder, parent); });
  later([binder](QWidget* parent) { return buildRemotePage(*binder, parent); });
  later([binder](QWidget* parent) { return buildCloudPage(*binder, parent); });
  m_binder->pages("RzPageControl1", stack);
  auto* help = m_binder->label("HelpLabel", this);
  help->setGeometry(12, 566, kWindowWidth - 24, 16);
}

void MainWindowWidget::buildMessagePanel() {
  auto* panel = new QFrame(this);
  m_messagePanel = panel;
  panel->setStyleSheet(
      QStringLiteral("QFrame#MESPANEL { background: white; border: 2px solid %1; }").arg(accentColour().name()));
  panel->resize(app::kMessagePanelWidth, app::kMessagePanelHeight);
  m_binder->container("MESPANEL", panel);
  auto* outer = new QVBoxLayout(panel);
  outer->setContentsMargins(10, 8, 10, 8);
  auto* pages = new QStackedWidget(panel);
  pages->setStyleSheet(QStringLiteral("background: white;"));
  outer->addWidget(pages);

  // 0: a message.
  auto* message = new QWidget(pages);
  auto* messageRows = new QVBoxLayout(message);
  messageRows->setContentsMargins(0, 0, 0, 0);
  auto* text = m_binder->label("MESLABEL", message);
  QFont bold = text->font();
  bold.setBold(true);
  text->setFont(bold);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setMinimumHeight(43);
  messageRows->addWidget(text, 1);
  auto* ok = m_binder->button("OKMES", message);
  messageRows->addWidget(ok, 0, Qt::AlignHCenter);
  pages->addWidget(message);

  // 1: the password.
  auto* password = new QWidget(pages);
  auto* passwordRows = new QVBoxLayout(password);
  passwordRows->setContentsMargins(0, 0, 0, 0);
  auto* prompt = heading(m_binder->label("Label20", password));
  prompt->setAlignment(Qt::AlignCenter);
  passwordRows->addWidget(prompt);
  auto* passEdit = m_binder->edit("PassEdit", password);
  passEdit->setAlignment(Qt::AlignCenter);
  passEdit->setMaximumWidth(200);
  passwordRows->addWidget(passEdit, 0, Qt::AlignHCenter);
  QObject::connect(passEdit, &QLineEdit::returnPressed, [this] { m_core.messages.PassEditKeyPress('\r'); });
  auto* passButtons = new QHBoxLayout;
  passButtons->addStretch(1);
  passButtons->addWidget(m_binder->button("PassButOK", password));
  passButtons->addWidget(m_binder->button("Button2", password));
  passButtons->addStretch(1);
  passwordRows->addLayout(passButtons);
  pages->addWidget(password);

  // 2: the confirmation.
  auto* confirm = new QWidget(pages);
  auto* confirmRows = new QVBoxLayout(confirm);
  confirmRows->setContentsMargins(0, 0, 0, 0);
  auto* question = heading(m_binder->label("Label31", confirm));
  question->setAlignment(Qt::AlignCenter);
  question->setWordWrap(true);
  confirmRows->addWidget(question, 1);
  auto* confirmButtons = new QHBoxLayout;
  confirmButtons->addStretch(1);
  confirmButtons->addWidget(m_binder->button("Button3", confirm));
  confirmButtons->addWidget(m_binder->button("Button4", confirm));
  confirmButtons->addStretch(1);
  confirmRows->addLayout(confirmButtons);
  pages->addWidget(confirm);

  // 3: the progress of a transfer.
  auto* progress = new QWidget(pages);
  auto* progressRows = new QVBoxLayout(progress);
  progressRows->setContentsMargins(0, 0, 0, 0);
  auto* process = heading(m_binder->label("Lprocess", progress));
  process->setAlignment(Qt::AlignCenter);
  process->setWordWrap(true);
  progressRows->addWidget(process, 1);
  auto* bar = m_binder->progress("ProgressBar2", progress);
  bar->setFixedSize(407, 18);
  progressRows->addWidget(bar, 0, Qt::AlignHCenter);
  progressRows->addStretch(1);
  pages->addWidget(progress);

  m_binder->pages("PageControlMes", pages);
}

void MainWindowWidget::buildUpdateOffer() {
  auto* panel = new QFrame(this);
  m_updateOffer = panel;
  panel->setStyleSheet(
      QStringLiteral("QFrame#Panel32 { background: white; border: 2px solid %1; }").arg(accentColour().name()));
  panel->resize(kWindowWidth - 40, app::MainWindow::kUpdateOfferHeight);
  m_binder->container("Panel32", panel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(10, 6, 6, 6);
  auto* inner = new QWidget(panel);
  m_binder->container("Panel53", inner);
  auto* texts = new QVBoxLayout(inner);
  texts->setContentsMargins(0, 0, 0, 0);
  auto* question = heading(m_binder->label("Label430", inner));
  question->setWordWrap(true);
  texts->addWidget(question);
  auto* file = m_binder->label("Label429", inner);
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(file);
  texts->addWidget(m_binder->label("Label431", inner));
  texts->addWidget(m_binder->progress("RzProgressBar3", inner));
  texts->addStretch(1);
  row->addWidget(inner, 1);
  auto* action = m_binder->radioGroup("RzRadioGroup1", panel);
  row->addWidget(action);
  row->addWidget(m_binder->button("Button29", panel), 0, Qt::AlignVCenter);
  auto* close = m_binder->picture("Image4", panel);
  close->setFixedSize(18, 18);
  row->addWidget(close, 0, Qt::AlignTop);
}

void MainWindowWidget::placeOverlays() {
  const app::Position message = m_core.mainWindow.messagePanelPosition();
  m_messagePanel->move(message.left, message.top);
  m_messagePanel->raise();
  const app::Position offer = m_core.mainWindow.updateOfferPosition();
  m_updateOffer->move(offer.left, offer.top);
  m_updateOffer->raise();
}

void MainWindowWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  QPen pen(accentColour());
  pen.setWidth(kFrame);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.drawRect(QRectF(rect()).adjusted(kFrame / 2.0, kFrame / 2.0, -kFrame / 2.0, -kFrame / 2.0));
}

void MainWindowWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_shown) {
    m_shown = true;
    m_core.mainWindow.FormShow();
    placeOverlays();
    warnWithoutLanguageFile();
  }
}

bool MainWindowWidget::sessionEnding(bool mayAsk) {
  if (m_closed) {
    return true;
  }
  if (mayAsk && !m_core.mainWindow.mayClose()) {
    return false;
  }
  m_closed = true;
  m_core.mainWindow.FormClose();
  return true;
}

void MainWindowWidget::warnWithoutLanguageFile() {
  std::string problem = m_core.language.fileProblem();
  if (problem.empty()) {
    return;
  }
  // Said in English: without the file there is no other language. The box asks for
  // nothing and blocks nothing; the window stays usable behind it.
  problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("QX Configurator"),
                              QString::fromStdString(problem) +
                                  QStringLiteral(": the window has no texts. Put lang_qx40.lng beside the program, "
                                                 "or install the program again."),
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("LanguageFileProblem"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void MainWindowWidget::closeUnasked() {
  m_closeUnasked = true;
  close();
}

void MainWindowWidget::closeEvent(QCloseEvent* event) {
  if (!m_closed && !m_closeUnasked && !m_core.mainWindow.mayClose()) {
    event->ignore();
    return;
  }
  if (!m_closed) {
    m_closed = true;
    m_core.mainWindow.FormClose();
  }
  event->accept();
}

}  // namespace qx::ui

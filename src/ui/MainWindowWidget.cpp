#include "ui/MainWindowWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "app/About.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"
#include "ui/AboutDialog.h"
#include "ui/DoctorDialog.h"
#include "ui/FleetPageWidget.h"
#include "ui/Pages.h"
#include "ui/ServerSettingsDialog.h"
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
// The pictures draw closer together in a narrow window, never closer than this.
constexpr int kMenuStepNarrowest = 52;
constexpr int kPathTop = 80;
constexpr int kPagesTop = 98;
// The help line at the foot, and the margin below it.
constexpr int kHelpHeight = 16;
constexpr int kFootMargin = 5;
// How far in from its edge the pointer resizes the window.
constexpr int kGrip = 5;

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

// The program's icon, drawn from its SVG at the sizes desktops ask for (without relying on
// the toolkit's SVG icon plug-in). The sizes are drawn when asked for and not kept: the
// window system takes each once, and seven pixmaps kept up to 256 pixels would be 0.35 MiB.
class ProgramIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    painter->setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(QStringLiteral(":/qx/app.svg")).render(painter, rect);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }
  QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QList<QSize> sizes;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
      sizes.push_back(QSize(side, side));
    }
    return sizes;
  }
  [[nodiscard]] QIconEngine* clone() const override { return new ProgramIconEngine; }
};

QIcon programIcon() {
  return QIcon(new ProgramIconEngine);
}

QLabel* heading(QLabel* label) {
  makeHeading(label);
  return label;
}

// A page in a window smaller than its content scrolls instead of being cut.
QWidget* scrollable(QWidget* page, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(page->objectName().isEmpty() ? QString() : page->objectName() + QStringLiteral("Scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  return scroll;
}

Qt::CursorShape resizeCursor(Qt::Edges edges) {
  const bool horizontal = (edges & (Qt::LeftEdge | Qt::RightEdge)) != 0;
  const bool vertical = (edges & (Qt::TopEdge | Qt::BottomEdge)) != 0;
  if (horizontal && vertical) {
    const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
    return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  if (horizontal) {
    return Qt::SizeHorCursor;
  }
  return vertical ? Qt::SizeVerCursor : Qt::ArrowCursor;
}

}  // namespace

MainWindowWidget::MainWindowWidget(const app::WindowFacade& core, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_core(core),
      m_binder(std::make_unique<Binder>(core.form)) {
  initResources();
  useWindowStyle();
  m_core.mainWindow.askVersionAfterFirstPaint();
  setObjectName(QStringLiteral("MainWindow"));
  setMinimumSize(app::kMinimumWindowWidth, app::kMinimumWindowHeight);
  resize(kWindowWidth, kWindowHeight);
  // The pointer's shape tells where an edge resizes the window.
  setMouseTracking(true);
  setAcceptDrops(true);
  // The hints of the menu pictures are their only words: shown on hover even while the
  // window is not the active one (a desktop without a window manager never makes it so).
  setAttribute(Qt::WA_AlwaysShowToolTips);
  buildTitleStrip();
  buildMenu();
  buildMainArea();
  buildUpdateOffer();
  buildMessagePanel();
  buildShortcuts();
  layoutChildren();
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
  m_strip = strip;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(6, 0, 2, 0);
  row->setSpacing(6);
  auto* caption = m_binder->label("FormCaption", strip);
  caption->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  // The task bar and the window list name the window as its title strip does.
  form::Control& captionControl = m_core.form.get<form::Control>("FormCaption");
  const auto retitle = [this, &captionControl] { setWindowTitle(toQt(captionControl.caption())); };
  const int titled = captionControl.changed.connect([retitle](const form::Control&) { retitle(); });
  QObject::connect(caption, &QObject::destroyed,
                   [&captionControl, titled] { captionControl.changed.disconnect(titled); });
  retitle();
  // The title keeps its whole width; the link and the port beside it give way.
  caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(caption);
  row->addStretch(1);
  // "Why is no modem found?", while the search finds nothing: opens the doctor's report.
  auto* doctorLink = m_binder->button(doctor::kDoctorLinkControl, strip);
  doctorLink->setFlat(true);
  doctorLink->setCursor(Qt::PointingHandCursor);
  doctorLink->setFixedHeight(kStripHeight);
  doctorLink->setStyleSheet(
      QStringLiteral("QPushButton { color: white; text-decoration: underline; border: none; background: transparent;"
                     " padding: 0 2px; min-height: 0; font-size: 11px; }"
                     "QPushButton:focus { border: 1px dotted white; }"));
  // Short of room, the link's text is shortened at its end rather than pushing the title.
  doctorLink->setMinimumWidth(1);
  new EventHook(doctorLink, [doctorLink](QEvent* event) {
    if (event->type() != QEvent::Paint) {
      return false;
    }
    const QString whole = doctorLink->text();
    const QRect room = doctorLink->contentsRect().adjusted(2, 0, -2, 0);
    if (doctorLink->fontMetrics().horizontalAdvance(whole) <= room.width()) {
      return false;
    }
    QPainter painter(doctorLink);
    QFont font = doctorLink->font();
    font.setUnderline(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(whole, Qt::ElideRight, room.width()));
    if (doctorLink->hasFocus()) {
      painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
      painter.drawRect(doctorLink->rect().adjusted(0, 0, -1, -1));
    }
    return true;
  });
  doctorLink->setToolTip(QString());
  row->addWidget(doctorLink);
  m_doctorConnection = m_core.doctorLink.opened.connect([this](const doctor::DoctorView& view) {
    if (m_doctor == nullptr) {
      m_doctor = new DoctorDialog([this] { return m_core.doctorLink.examine(); },
                                  [this](const std::string& port) { m_core.doctorLink.usePort(port); }, this);
    }
    m_doctor->present(view);
  });
  auto* link = m_binder->label("ComPortDeviceCaption", strip);
  link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  link->setStyleSheet(QStringLiteral("color: white;"));
  elideInPlace(link);
  row->addWidget(link);
  // "?": the About dialog (F1).
  auto* about = new QPushButton(QStringLiteral("?"), strip);
  about->setObjectName(QStringLiteral("AboutButton"));
  about->setFlat(true);
  about->setCursor(Qt::PointingHandCursor);
  about->setFixedSize(kStripHeight, kStripHeight);
  about->setStyleSheet(
      QStringLiteral("QPushButton { color: white; border: none; background: transparent; padding: 0;"
                     " min-height: 0; font-weight: bold; }"
                     "QPushButton:focus { border: 1px dotted white; }"));
  QObject::connect(about, &QPushButton::clicked, this, [this] { showAbout(); });
  row->addWidget(about);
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
  for (int tag = 0; tag < shell::kMenuPictureCount; ++tag) {
    auto* picture = m_binder->picture("MImage" + std::to_string(tag), this);
    picture->setBaseSize(app::kMenuPictureSize, app::kMenuPictureHoverSize);
    m_menu.push_back(picture);
  }
  // The fleet's picture stands last, only while a fleet database is set: the menu is laid
  // out again as it comes and goes.
  auto* fleet = m_binder->picture(shell::kFleetPicture, this);
  fleet->setBaseSize(app::kMenuPictureSize, app::kMenuPictureHoverSize);
  m_menu.push_back(fleet);
  form::Control& control = m_core.form.get<form::Control>(shell::kFleetPicture);
  const int id = control.changed.connect([this](const form::Control&) {
    if (m_pages != nullptr) {
      layoutChildren();
    }
  });
  QObject::connect(fleet, &QObject::destroyed, [&control, id] { control.changed.disconnect(id); });
}

void MainWindowWidget::buildMainArea() {
  m_path = m_binder->label("LConfigPath", this);
  m_path->setTextFormat(Qt::PlainText);
  auto* stack = new QStackedWidget(this);
  m_pages = stack;
  paintWhite(stack);
  stack->addWidget(scrollable(buildSettingsPage(m_core, *m_binder, stack), stack));
  // The other pages are made when first opened; each fills itself from the core's state then.
  const auto later = [stack](std::function<QWidget*(QWidget * parent)> build) {
    stack->addWidget(new LazyPage(
        [build = std::move(build)](QWidget* content) {
          auto* rows = new QVBoxLayout(content);
          rows->setContentsMargins(0, 0, 0, 0);
          rows->addWidget(scrollable(build(content), content));
        },
        stack));
  };
  Binder* binder = m_binder.get();
  const app::WindowFacade core = m_core;
  later([binder, core](QWidget* parent) { return buildMonitorPage(*binder, core, parent); });
  later([binder](QWidget* parent) { return buildFirmwarePage(*binder, parent); });
  later([binder](QWidget* parent) { return buildRemotePage(*binder, parent); });
  later([this, binder](QWidget* parent) {
    QWidget* page = buildCloudPage(*binder, parent);
    wireServersButton(page);
    return page;
  });
  // The fleet database is opened when this page first shows, never at the start.
  later([this, core](QWidget* parent) { return new FleetPageWidget(core, m_openStore, parent); });
  m_binder->pages("RzPageControl1", stack);
  m_help = m_binder->label("HelpLabel", this);
}

// The cloud page's button to the servers' settings, named in the window's language; wired
// when the page is made.
void MainWindowWidget::wireServersButton(QWidget* cloudPage) {
  auto* servers = cloudPage->findChild<QPushButton*>(QStringLiteral("ServersButton"));
  if (servers == nullptr) {
    return;
  }
  form::Control& strip = m_core.form.get<form::Control>("LangImage");
  const auto name = [this, servers] {
    servers->setText(toQt(m_core.language.GetMessageDef(shell::kMessageServersTitle, "Servers...")));
  };
  const int named = strip.changed.connect([name](const form::Control&) { name(); });
  QObject::connect(servers, &QObject::destroyed, [&strip, named] { strip.changed.disconnect(named); });
  name();
  QObject::connect(servers, &QPushButton::clicked, this, [this] { showServerSettings(); });
}

void MainWindowWidget::layoutChildren() {
  const int w = width();
  const int h = height();
  m_strip->setGeometry(kFrame, kFrame, w - 2 * kFrame, kStripHeight);
  std::vector<PictureWidget*> shown;
  std::copy_if(m_menu.begin(), m_menu.end(), std::back_inserter(shown),
               [this](PictureWidget* picture) { return picture->isVisibleTo(this); });
  const int pictures = static_cast<int>(shown.size());
  // With one more picture the narrowest window may draw them closer still, but never apart
  // from the window.
  const int narrowest = std::min(kMenuStepNarrowest, (w - 24 - app::kMenuPictureSize) / std::max(1, pictures - 1));
  const int step = std::clamp((w - 24 - app::kMenuPictureSize) / std::max(1, pictures - 1), narrowest, kMenuStep);
  const int left = (w - (pictures - 1) * step - app::kMenuPictureSize) / 2;
  for (int i = 0; i < pictures; ++i) {
    shown[static_cast<std::size_t>(i)]->move(left + i * step, kMenuTop);
  }
  m_path->setGeometry(12, kPathTop, w - 24, 16);
  const int helpTop = h - kFootMargin - kHelpHeight;
  m_pages->setGeometry(6, kPagesTop, w - 12, helpTop - 2 - kPagesTop);
  m_help->setGeometry(12, helpTop, w - 24, kHelpHeight);
  if (m_updateOffer != nullptr) {
    m_updateOffer->resize(w - 40, app::MainWindow::kUpdateOfferHeight);
  }
}

void MainWindowWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_strip == nullptr) {
    return;
  }
  layoutChildren();
  m_core.mainWindow.windowResized(width(), height());
  if (m_messagePanel != nullptr && m_updateOffer != nullptr) {
    placeOverlays();
  }
}

void MainWindowWidget::placeOnScreen() {
  const std::optional<shell::WindowRect> stored = m_core.mainWindow.storedWindowRect();
  const QScreen* screen = nullptr;
  if (stored) {
    screen = QGuiApplication::screenAt(QPoint(stored->left + stored->width / 2, stored->top + stored->height / 2));
  }
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  if (screen == nullptr) {
    return;
  }
  const QRect area = screen->availableGeometry();
  // On a screen smaller than the window's minimum, the screen wins: all of it stays in reach.
  setMinimumSize(std::min(app::kMinimumWindowWidth, area.width()), std::min(app::kMinimumWindowHeight, area.height()));
  const shell::WindowRect placed = shell::fitWindow(stored, {area.left(), area.top(), area.width(), area.height()},
                                                    kWindowWidth, kWindowHeight, minimumWidth(), minimumHeight());
  resize(placed.width, placed.height);
  move(placed.left, placed.top);
}

void MainWindowWidget::rememberPlacement() {
  // A minimised or maximised window is remembered as it stands when restored.
  const QRect at = (isMinimized() || isMaximized()) ? normalGeometry() : geometry();
  if (at.isValid()) {
    m_core.mainWindow.rememberWindowRect({at.left(), at.top(), at.width(), at.height()});
  }
}

void MainWindowWidget::formClose() {
  m_closed = true;
  rememberPlacement();
  m_core.mainWindow.FormClose();
}

Qt::Edges MainWindowWidget::edgesAt(const QPoint& point) const {
  Qt::Edges edges;
  if (isMaximized() || isFullScreen()) {
    return edges;
  }
  if (point.x() < kGrip) {
    edges |= Qt::LeftEdge;
  } else if (point.x() >= width() - kGrip) {
    edges |= Qt::RightEdge;
  }
  if (point.y() < kGrip) {
    edges |= Qt::TopEdge;
  } else if (point.y() >= height() - kGrip) {
    edges |= Qt::BottomEdge;
  }
  return edges;
}

void MainWindowWidget::mousePressEvent(QMouseEvent* event) {
  const Qt::Edges edges = edgesAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || edges == Qt::Edges()) {
    QWidget::mousePressEvent(event);
    return;
  }
  QWindow* handle = windowHandle();
  if (handle != nullptr && handle->startSystemResize(edges)) {
    return;
  }
  m_resizing = edges;
  m_resizeFrom = geometry();
  m_pressedAt = event->globalPosition().toPoint();
}

void MainWindowWidget::mouseMoveEvent(QMouseEvent* event) {
  if (m_resizing == Qt::Edges()) {
    setCursor(resizeCursor(edgesAt(event->position().toPoint())));
    QWidget::mouseMoveEvent(event);
    return;
  }
  const QPoint moved = event->globalPosition().toPoint() - m_pressedAt;
  QRect to = m_resizeFrom;
  if ((m_resizing & Qt::LeftEdge) != 0) {
    to.setLeft(std::min(to.left() + moved.x(), to.right() - minimumWidth() + 1));
  }
  if ((m_resizing & Qt::RightEdge) != 0) {
    to.setRight(to.right() + moved.x());
  }
  if ((m_resizing & Qt::TopEdge) != 0) {
    to.setTop(std::min(to.top() + moved.y(), to.bottom() - minimumHeight() + 1));
  }
  if ((m_resizing & Qt::BottomEdge) != 0) {
    to.setBottom(to.bottom() + moved.y());
  }
  setGeometry(to);
}

void MainWindowWidget::mouseReleaseEvent(QMouseEvent* event) {
  m_resizing = {};
  QWidget::mouseReleaseEvent(event);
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
  // Its pages are made the first time it shows, with the state of that moment.
  outer->addWidget(new LazyPage([this](QWidget* content) { buildMessagePages(content); }, panel));
}

void MainWindowWidget::buildMessagePages(QWidget* content) {
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* pages = new QStackedWidget(content);
  pages->setStyleSheet(QStringLiteral("background: white;"));
  rows->addWidget(pages);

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
  keyboardOnMessagePanel(pages);
}

void MainWindowWidget::keyboardOnMessagePanel(QStackedWidget* pages) {
  // Per page of the panel: the button Enter clicks and the one Escape clicks; the
  // password's page starts in its edit, whose Enter is the OK button's already.
  struct Keys {
    const char* enter;
    const char* escape;
    const char* first;
  };
  static constexpr Keys kKeys[] = {
      {"OKMES", "OKMES", "OKMES"},
      {"PassButOK", "Button2", "PassEdit"},
      {"Button3", "Button4", "Button3"},
      {nullptr, nullptr, nullptr},
  };
  for (const char* name : {"OKMES", "PassButOK", "Button2", "Button3", "Button4"}) {
    // A button with the focus clicks on Enter as on Space.
    if (auto* button = qobject_cast<QPushButton*>(m_binder->widgetOf(name))) {
      button->setAutoDefault(true);
    }
  }
  const auto keysOf = [pages]() -> const Keys* {
    const int page = pages->currentIndex();
    return page >= 0 && page < static_cast<int>(std::size(kKeys)) ? &kKeys[page] : nullptr;
  };
  auto previous = std::make_shared<QPointer<QWidget>>();
  const auto focusFirst = [this, keysOf, previous] {
    const Keys* keys = keysOf();
    QWidget* first = keys != nullptr && keys->first != nullptr ? m_binder->widgetOf(keys->first) : nullptr;
    if (first == nullptr || !m_messagePanel->isVisible()) {
      return;
    }
    QWidget* had = QApplication::focusWidget();
    if (had != nullptr && !m_messagePanel->isAncestorOf(had)) {
      *previous = had;
    }
    first->setFocus(Qt::OtherFocusReason);
  };
  QObject::connect(pages, &QStackedWidget::currentChanged, m_messagePanel, [focusFirst] { focusFirst(); });
  new EventHook(m_messagePanel, [this, keysOf, focusFirst, previous](QEvent* event) {
    if (event->type() == QEvent::Show) {
      focusFirst();
      return false;
    }
    if (event->type() == QEvent::Hide) {
      // The focus goes back where the panel took it from.
      if (!previous->isNull() && (*previous)->isVisible()) {
        (*previous)->setFocus(Qt::OtherFocusReason);
      }
      *previous = nullptr;
      return false;
    }
    if (event->type() != QEvent::KeyPress) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Keys* keys = keysOf();
    // A key that passed up from the password's edit after its Enter closed the panel is
    // no longer the panel's.
    if (!m_messagePanel->isVisible() || keys == nullptr ||
        (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)) {
      return false;
    }
    const char* name = nullptr;
    if (key->key() == Qt::Key_Escape) {
      name = keys->escape;
    } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
               qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr) {
      name = keys->enter;
    }
    if (name == nullptr) {
      return false;
    }
    m_core.form.button(name).click();
    return true;
  });
}

void MainWindowWidget::buildShortcuts() {
  struct PictureKeys {
    int tag;
    QKeySequence keys;
    // Shown in the hint when the picture has a second path (Save: Ctrl+S as well).
    QString shown;
  };
  const PictureKeys pictures[] = {
      {shell::kMenuDefaults, QKeySequence(Qt::CTRL | Qt::Key_N), {}},
      {shell::kMenuOpen, QKeySequence(Qt::CTRL | Qt::Key_O), {}},
      {shell::kMenuSave, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
       QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText) + QStringLiteral(", ") +
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S).toString(QKeySequence::NativeText)},
      {shell::kMenuRemote, QKeySequence(Qt::ALT | Qt::Key_R), {}},
      {shell::kMenuMonitor, QKeySequence(Qt::ALT | Qt::Key_M), {}},
      {shell::kMenuSettings, QKeySequence(Qt::ALT | Qt::Key_C), {}},
      {shell::kMenuWrite, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), {}},
      {shell::kMenuRead, QKeySequence(Qt::Key_F5), {}},
      {shell::kMenuRestart, QKeySequence(Qt::ALT | Qt::Key_T), {}},
      {shell::kMenuFirmware, QKeySequence(Qt::ALT | Qt::Key_F), {}},
      {shell::kMenuCloud, QKeySequence(Qt::ALT | Qt::Key_L), {}},
  };
  const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
    auto* s = new QShortcut(keys, this);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, this, std::move(action));
  };
  // The hint names its keys after the language's text, whenever the caption pass sets it.
  const auto showKeys = [this](const std::string& name, const QString& keys) {
    form::Control& control = m_core.form.get<form::Control>(name);
    QWidget* widget = m_binder->widgetOf(name);
    const bool open = name == "MImage" + std::to_string(shell::kMenuOpen);
    const auto apply = [this, &control, widget, keys, open] {
      QString tip = toQt(control.hint()) + QStringLiteral(" (") + keys + QLatin1Char(')');
      if (open) {
        tip += QLatin1Char('\n') + toQt(m_core.language.GetMessageDef(shell::kMessageRecentFilesHint, ""));
      }
      widget->setToolTip(tip.trimmed());
    };
    const int id = control.changed.connect([apply](const form::Control&) { apply(); });
    QObject::connect(widget, &QObject::destroyed, [&control, id] { control.changed.disconnect(id); });
    apply();
  };
  for (const PictureKeys& p : pictures) {
    const std::string name = "MImage" + std::to_string(p.tag);
    // Through the control, so that a disabled picture's keys do nothing either.
    shortcut(p.keys, [this, name] { m_core.form.picture(name).click(); });
    showKeys(name, p.shown.isEmpty() ? p.keys.toString(QKeySequence::NativeText) : p.shown);
  }
  shortcut(QKeySequence(Qt::ALT | Qt::Key_E), [this] { m_core.form.picture(shell::kFleetPicture).click(); });
  showKeys(shell::kFleetPicture, QKeySequence(Qt::ALT | Qt::Key_E).toString(QKeySequence::NativeText));
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { m_core.mainWindow.SaveToCurrentFile(); });
  shortcut(QKeySequence(Qt::Key_F1), [this] { showAbout(); });
  // The About button's hint follows the language with the strip's other hints.
  auto* aboutButton = findChild<QPushButton*>(QStringLiteral("AboutButton"));
  const auto aboutHint = [this, aboutButton] {
    aboutButton->setToolTip(toQt(m_core.language.GetMessageDef(shell::kMessageAboutTitle, "About")) +
                            QStringLiteral(" (F1)"));
  };
  form::Control& strip = m_core.form.get<form::Control>("LangImage");
  const int id = strip.changed.connect([aboutHint](const form::Control&) { aboutHint(); });
  QObject::connect(aboutButton, &QObject::destroyed, [&strip, id] { strip.changed.disconnect(id); });
  aboutHint();
  // The Open picture's menu of recent files.
  QWidget* open = m_binder->widgetOf("MImage" + std::to_string(shell::kMenuOpen));
  open->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(open, &QWidget::customContextMenuRequested, this,
                   [this, open](const QPoint& at) { showRecentFiles(open->mapToGlobal(at)); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
  showKeys("CloseImage", QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText));
}

void MainWindowWidget::showRecentFiles(const QPoint& at) {
  const auto message = [this](int number) { return toQt(m_core.language.GetMessageDef(number, "")); };
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("RecentFiles"));
  const std::vector<std::string>& files = m_core.session.recent_files;
  if (files.empty()) {
    menu.addAction(message(shell::kMessageRecentFilesNone))->setEnabled(false);
  }
  int number = 0;
  for (const std::string& file : files) {
    // "&1 name.fcg (folder)": the digit is the item's key.
    const QFileInfo info(toQt(file));
    QString text = QStringLiteral("&%1 %2").arg(++number).arg(info.fileName().replace(QLatin1Char('&'), "&&"));
    QAction* action =
        menu.addAction(text + QStringLiteral("  —  ") + info.absolutePath().replace(QLatin1Char('&'), "&&"));
    action->setToolTip(toQt(file));
    QObject::connect(action, &QAction::triggered, this, [this, file] { m_core.mainWindow.OpenFile(file); });
  }
  if (!files.empty()) {
    QObject::connect(menu.addAction(message(shell::kMessageRecentFilesClear)), &QAction::triggered, this,
                     [this] { m_core.mainWindow.clearRecentFiles(); });
  }
  // What the command line does with a configuration and the status, here too.
  menu.addSeparator();
  const auto item = [this, &menu, &message](int text, const char* name, std::function<void()> action) {
    QAction* added = menu.addAction(message(text));
    added->setObjectName(QString::fromLatin1(name));
    QObject::connect(added, &QAction::triggered, this, std::move(action));
  };
  item(shell::kMessageCompareWithFile, "CompareWithFile", [this] { m_core.exports.CompareWithFile(); });
  item(shell::kMessageExportSettings, "ExportSettings", [this] { m_core.exports.ExportSettings(); });
  item(shell::kMessageExportHistory, "ExportHistory", [this] { m_core.exports.ExportHistory(); });
  menu.exec(at);
}

void MainWindowWidget::showServerSettings() {
  if (m_servers == nullptr) {
    m_servers = new ServerSettingsDialog(m_core.serverSettings, m_core.language, this);
  }
  m_servers->present();
}

void MainWindowWidget::showAbout() {
  if (m_about == nullptr) {
    m_about = new AboutDialog(
        [this] {
          return toQt(app::aboutText(m_core.language, m_core.session, m_core.form, m_core.mainWindow.modemConnected(),
                                     QString::fromLatin1(qVersion()).toStdString()));
        },
        this);
  }
  const auto message = [this](int number, const char* builtIn) {
    return toQt(m_core.language.GetMessageDef(number, builtIn));
  };
  m_about->present(message(shell::kMessageAboutTitle, "About"), message(shell::kMessageAboutCopy, "Copy"),
                   message(shell::kMessageAboutClose, "Close"));
}

namespace {

// The one configuration file a drag brings, or nothing.
QString droppedConfiguration(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile()) {
    return {};
  }
  const QString path = data->urls().front().toLocalFile();
  return path.endsWith(QStringLiteral(".fcg"), Qt::CaseInsensitive) ? path : QString();
}

}  // namespace

void MainWindowWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedConfiguration(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void MainWindowWidget::dropEvent(QDropEvent* event) {
  const QString path = droppedConfiguration(event->mimeData());
  if (path.isEmpty()) {
    return;
  }
  event->acceptProposedAction();
  // Opened once the drop is over: a question about unsaved edits must not hold up the
  // program the file was dragged from.
  QMetaObject::invokeMethod(
      this, [this, path] { m_core.mainWindow.OpenFile(fromQt(path)); }, Qt::QueuedConnection);
}

void MainWindowWidget::keyPressEvent(QKeyEvent* event) {
  // Ctrl+PgDown and Ctrl+PgUp step through the pages. Not a shortcut: the settings page's
  // tabs take them first while the focus is among them, and what they leave comes here.
  if (event->modifiers() == Qt::ControlModifier &&
      (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
    m_core.mainWindow.stepPage(event->key() == Qt::Key_PageDown ? +1 : -1);
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindowWidget::buildUpdateOffer() {
  auto* panel = new QFrame(this);
  m_updateOffer = panel;
  panel->setStyleSheet(
      QStringLiteral("QFrame#Panel32 { background: white; border: 2px solid %1; }").arg(accentColour().name()));
  panel->resize(width() - 40, app::MainWindow::kUpdateOfferHeight);
  m_binder->container("Panel32", panel);
  auto* outer = new QVBoxLayout(panel);
  outer->setContentsMargins(10, 6, 6, 6);
  // Made the first time it shows, with the state of that moment.
  outer->addWidget(new LazyPage([this](QWidget* content) { buildUpdateOfferContent(content); }, panel));
}

void MainWindowWidget::buildUpdateOfferContent(QWidget* panel) {
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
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
  if (!m_painted) {
    m_painted = true;
    // What the first picture does not need comes after it: the icon (drawn at seven sizes
    // and sent to the window system whole) and the start-up version question.
    QTimer::singleShot(0, this, [this] {
      setWindowIcon(programIcon());
      m_core.mainWindow.windowPainted();
      if (m_afterFirstPaint) {
        std::exchange(m_afterFirstPaint, nullptr)();
      }
    });
  }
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
  formClose();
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
    formClose();
  }
  event->accept();
}

}  // namespace qx::ui

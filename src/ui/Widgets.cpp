/*
 * Sizes and draws the window's small controls and filters their input, largely by doing costly
 * work once and keeping the result. Captions and values keep their measured texts until the text
 * or font changes, pictures keep one parsed renderer per image, and a lazy page keeps its builder
 * until it is first shown or built. What the user does leaves through the callbacks onClick,
 * onPointer and onChosen, which may be unset. The setters change what is displayed and do not call
 * those callbacks themselves.
 */
#include "ui/Widgets.h"

#include <algorithm>

#include <QBoxLayout>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QWheelEvent>

namespace qx::ui {
namespace {

// The keys the tabs and pages switch with, which a field leaves to its window.
bool isPageSwitchKey(const QKeyEvent& event) {
  // Ctrl only has to be among the modifiers, so Ctrl+Shift+PgUp counts as well.
  return (event.modifiers() & Qt::ControlModifier) != 0 &&
         (event.key() == Qt::Key_PageUp || event.key() == Qt::Key_PageDown);
}

}  // namespace

CaptionLabel::Measured CaptionLabel::measuredNow() const {
  return Measured{text(), wordWrap(), static_cast<int>(alignment()), margin(), indent()};
}

bool CaptionLabel::measuresItself() const {
  const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
  // A negative indent is QLabel's default and adds no space as long as there is no frame, so the
  // two conditions belong together.
  return plain && !text().isEmpty() && !text().contains(QLatin1Char('\t')) && !wordWrap() && frameWidth() == 0 &&
         indent() < 0 && buddy() == nullptr;
}

void CaptionLabel::forget() const {
  // An invalid size and a width of -1 both mean "not measured", which makes the next query measure
  // anew.
  m_textSize = QSize();
  for (Height& kept : m_heights) {
    kept = Height{};
  }
}

// QLabel's setters are not virtual, so a change is found by comparison at the next query. The font
// is not compared here; changeEvent() deals with it.
void CaptionLabel::forgetIfChanged() const {
  const Measured now = measuredNow();
  if (!(now == m_measured)) {
    forget();
    m_measured = now;
  }
}

QSize CaptionLabel::sizeHint() const {
  if (!measuresItself()) {
    return QLabel::sizeHint();
  }
  // A style sheet's font comes with the polish.
  ensurePolished();
  forgetIfChanged();
  const QMargins m = contentsMargins();
  const int around = 2 * margin();
  if (!m_textSize.isValid()) {
    // Laid out as the label draws it, left and top in a large box: on one line the box's
    // width does not matter.
    const int flags = static_cast<int>(alignment()) & ~(Qt::AlignHCenter | Qt::AlignVCenter);
    const int width = 2000 - around - m.left() - m.right();
    m_textSize = fontMetrics().boundingRect(0, 0, width, 2000, flags, text()).size();
  }
  // For example, a text of 60 x 15 with a margin of 2 and no contents margins gives 64 x 19,
  // raised to the minimum size where that is larger.
  return (m_textSize + QSize(around + m.left() + m.right(), around + m.top() + m.bottom())).expandedTo(minimumSize());
}

QSize CaptionLabel::minimumSizeHint() const {
  // A single line cannot become narrower by wrapping, so its smallest size is its full size.
  return measuresItself() ? sizeHint() : QLabel::minimumSizeHint();
}

int CaptionLabel::heightForWidth(int width) const {
  forgetIfChanged();
  for (const Height& kept : m_heights) {
    if (kept.width == width) {
      return kept.height;
    }
  }
  const int height = QLabel::heightForWidth(width);
  // The slots are filled in a ring: with kKept at 4 the index runs 0, 1, 2, 3, 0, so a fifth width
  // replaces the first one kept.
  m_heights[m_nextHeight] = Height{width, height};
  m_nextHeight = (m_nextHeight + 1) % kKept;
  return height;
}

void CaptionLabel::changeEvent(QEvent* event) {
  // What changes the text's measure besides the label's own properties.
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
      forget();
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Label and glyphs are both plain text, so a value with markup characters shows the same
  // whichever of the two draws it.
  m_drawn.setTextFormat(Qt::PlainText);
  m_drawn.setPerformanceHint(QStaticText::AggressiveCaching);
}

void ValueLabel::enterEvent(QEnterEvent* event) {
  // From here on paintEvent() leaves the drawing to QLabel, until leaveEvent() clears the flag.
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  QLabel::enterEvent(event);
}

void ValueLabel::leaveEvent(QEvent* event) {
  // A selection stays selectable (and copyable) until the label loses it.
  if (!hasSelectedText()) {
    setTextInteractionFlags(Qt::NoTextInteraction);
  }
  QLabel::leaveEvent(event);
}

void ValueLabel::paintEvent(QPaintEvent* event) {
  // QLabel has to draw selectable text, as the glyphs below show no selection, and text with line
  // breaks, as the position below reckons with the height of one line.
  if (textInteractionFlags() != Qt::NoTextInteraction || text().contains(QLatin1Char('\n'))) {
    QLabel::paintEvent(event);
    return;
  }
  if (m_drawn.text() != text() || m_drawnFont != font()) {
    m_drawn.setText(text());
    m_drawnFont = font();
    m_drawn.prepare(QTransform(), m_drawnFont);
  }
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const int top = area.top() + (area.height() - QFontMetrics(font()).height()) / 2;
  const int width = static_cast<int>(m_drawn.size().width());
  int left = area.left();
  if ((alignment() & Qt::AlignRight) != 0) {
    // QRect::right() is the last pixel inside, hence the 1: an area from 0 that is 100 wide has
    // right() 99, and a text 30 wide starts at 70.
    left = area.right() + 1 - width;
  } else if ((alignment() & Qt::AlignHCenter) != 0) {
    left = area.left() + (area.width() - width) / 2;
  }
  painter.drawStaticText(left, top, m_drawn);
}

QSize ValueLabel::sizeHint() const {
  if (m_measured.isEmpty() || m_measuredText != text() || m_measuredFont != font()) {
    const QFontMetrics metrics(font());
    m_measured = metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::TextExpandTabs, text()).size();
    // At least one line high, so that a label without text keeps its row's height.
    m_measured.setHeight(std::max(m_measured.height(), metrics.height()));
    m_measuredText = text();
    m_measuredFont = font();
  }
  QSize size = m_measured;
  const int frame = 2 * margin() + 2 * frameWidth();
  const QMargins m = contentsMargins();
  // One pixel more than the text: the selection's cursor stands after its last glyph.
  return size + QSize(frame + m.left() + m.right() + 1, frame + m.top() + m.bottom());
}

QSize ValueLabel::minimumSizeHint() const {
  return sizeHint();
}

// m_images is declared before m_renderers and so is ready when its size is read. Both have the
// same length and share m_index.
PictureWidget::PictureWidget(QStringList images, QWidget* parent)
    : QWidget(parent), m_images(std::move(images)), m_renderers(static_cast<std::size_t>(m_images.size())) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
}

PictureWidget::~PictureWidget() = default;

// The index is not checked here: one outside the list is kept, and paintEvent() then draws
// nothing.
void PictureWidget::setImageIndex(int index) {
  m_index = index;
  update();
}

void PictureWidget::setBaseSize(int size, int hoverSize) {
  m_size = size;
  m_hoverSize = hoverSize;
  resize(size, size);
}

void PictureWidget::setHovered(bool hovered) {
  // Without a base size from setBaseSize() the hover leaves the geometry alone. Raising the
  // picture keeps the larger one from being covered by its siblings.
  if (m_size > 0) {
    const int side = hovered ? m_hoverSize : m_size;
    resize(side, side);
    raise();
  }
}

void PictureWidget::paintEvent(QPaintEvent* /*event*/) {
  if (m_index < 0 || m_index >= m_images.size()) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) {
    painter.setOpacity(0.3);
  }
  auto& renderer = m_renderers[static_cast<std::size_t>(m_index)];
  if (!renderer) {
    renderer = std::make_unique<QSvgRenderer>(m_images[m_index]);
  }
  renderer->render(&painter, QRectF(rect()));
  if (hasFocus()) {
    // The focus mark: a dotted frame in the text's colour, seen on the white menu and on
    // the blue title strip alike.
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // An outline one pixel wide reaches one pixel beyond the rectangle's size, so a 48 x 48 widget
    // is given 47 x 47 and its last line falls on pixel 47.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void PictureWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter on the number pad arrives with KeypadModifier. With any other modifier the key goes
      // to QWidget, which leaves it to the parent; without one it is used up here even when
      // onClick is unset.
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (onClick) {
          onClick();
        }
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void PictureWidget::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void PictureWidget::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void PictureWidget::enterEvent(QEnterEvent* /*event*/) {
  if (onPointer)
    onPointer(form::Picture::Pointer::Enter);
}

void PictureWidget::leaveEvent(QEvent* /*event*/) {
  if (onPointer)
    onPointer(form::Picture::Pointer::Leave);
}

// Any button is reported as a press, but only the left one prepares a click.
void PictureWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressed = true;
  }
  if (onPointer)
    onPointer(form::Picture::Pointer::Press);
}

void PictureWidget::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // The release of any button ends the press, so letting go of the right one while the left is
  // held cancels the click. So does releasing the left one outside the widget.
  m_pressed = false;
  if (click && onClick) {
    onClick();
  }
}

ListBox::ListBox(QWidget* parent) : QComboBox(parent) {
  // Not the wheel's focus: a list the wheel passes over does not take the focus either.
  setFocusPolicy(Qt::StrongFocus);
}

void ListBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // Ignored, the event goes on to the parents: the page scrolls.
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  // QComboBox would itself step to another item on these keys, so they are turned away before it
  // sees them.
  if (isPageSwitchKey(*event)) {
    event->ignore();
    return;
  }
  QComboBox::keyPressEvent(event);
}

RadioGroupWidget::RadioGroupWidget(QWidget* parent) : QGroupBox(parent) {
  // The layout attaches itself to the box, which owns it. setHorizontal() casts it back, so it has
  // to remain a QBoxLayout.
  new QBoxLayout(QBoxLayout::TopToBottom, this);
  m_buttons.setExclusive(true);
  // idClicked follows clicks and not setChecked(), so setIndex() does not come back through
  // onChosen.
  QObject::connect(&m_buttons, &QButtonGroup::idClicked, this, [this](int id) {
    if (onChosen)
      onChosen(id);
  });
}

void RadioGroupWidget::setHorizontal(bool horizontal) {
  auto* box = static_cast<QBoxLayout*>(layout());
  box->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  box->setSpacing(horizontal ? 16 : 6);
}

void RadioGroupWidget::setItems(const QStringList& items) {
  // An equal list keeps the buttons and the selection. A different one replaces every button and
  // leaves none checked, so the index has to be set again afterwards.
  if (items == m_items) {
    return;
  }
  m_items = items;
  // buttons() returns a list of its own, so removing from the group does not disturb the loop. A
  // deleted button also leaves the layout.
  for (QAbstractButton* b : m_buttons.buttons()) {
    m_buttons.removeButton(b);
    delete b;
  }
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    // The button's id is the item's index: onChosen reports it and setIndex() looks it up.
    m_buttons.addButton(b, i);
    layout()->addWidget(b);
  }
}

void RadioGroupWidget::setIndex(int index) {
  // An index without a button, such as -1, gives null here and leads to the clearing below.
  if (QAbstractButton* b = m_buttons.button(index)) {
    b->setChecked(true);
    return;
  }
  // No selection: clear the exclusive group for a moment.
  m_buttons.setExclusive(false);
  // While the group is exclusive, its checked button cannot be unchecked.
  for (QAbstractButton* b : m_buttons.buttons()) {
    b->setChecked(false);
  }
  m_buttons.setExclusive(true);
}

EventHook::EventHook(QObject* target, std::function<bool(QEvent*)> hook) : QObject(target), m_hook(std::move(hook)) {
  target->installEventFilter(this);
}

bool EventHook::eventFilter(QObject* /*watched*/, QEvent* event) {
  // The hook must hold a function, since calling an empty one throws. A result of true keeps the
  // event from the target.
  return m_hook(event);
}

QValidator::State EditValidator::validate(QString& input, int& pos) const {
  // Typing may not add a character the edit refuses, but a text that came from a modem or
  // a file and already holds some can still be shortened or corrected.
  if (m_edit.digitsOnly()) {
    // Only 0 to 9 count; QChar::isDigit() would also accept the digits of other scripts.
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const auto nonDigits = [&isDigit](const QString& text) {
      return std::count_if(text.begin(), text.end(), [&isDigit](QChar c) { return !isDigit(c); });
    };
    const auto before = nonDigits(QString::fromStdString(m_edit.text()));
    // The control's text stands for the state before the change: the number of other characters
    // may stay or fall, but not grow.
    if (nonDigits(input) > before) {
      // A text that already held other characters is not stripped, which would lose them too. With
      // "12-3" stored, typing a letter is refused and the text stays.
      if (before > 0) {
        return Invalid;
      }
      // Typed or pasted, every character but a digit is dropped and the digits stay, so
      // that a pasted "+7 912 345" gives "7912345" rather than nothing.
      QString digits;
      int cursor = 0;
      for (qsizetype i = 0; i < input.size(); ++i) {
        if (isDigit(input[i])) {
          digits += input[i];
          // The cursor moves back by the characters dropped before it: "+7 912" with the cursor at
          // 4 becomes "7912" with the cursor at 2, still after the 9.
          if (i < pos) {
            ++cursor;
          }
        }
      }
      input = digits;
      pos = cursor;
    }
  }
  const auto max = static_cast<qsizetype>(m_edit.maxLength());
  // A maximum of 0 sets no limit. With a maximum of 5 and 8 characters stored, 7 pass because the
  // text gets shorter, while 8 or 9 are refused. The length is that of the text after the digits
  // were picked out.
  if (max > 0 && input.size() > max && input.size() >= QString::fromStdString(m_edit.text()).size()) {
    return Invalid;
  }
  return Acceptable;
}

LazyPage::LazyPage(std::function<void(QWidget*)> builder, QWidget* parent)
    : QWidget(parent), m_builder(std::move(builder)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void LazyPage::build() {
  if (!m_builder) {
    return;
  }
  // The builder is taken out before it runs, so a build() called from inside it returns at once.
  // The member is set to null explicitly because a moved-from std::function need not be empty.
  const auto builder = std::move(m_builder);
  m_builder = nullptr;
  auto* content = new QWidget(this);
  builder(content);
  layout()->addWidget(content);
  // A child made while its parent is already visible stays hidden until it is shown itself.
  if (isVisible()) {
    content->show();
  }
}

bool LazyPage::event(QEvent* event) {
  // Made while this page is being shown: the content is shown with it, before the first paint.
  if (event->type() == QEvent::Show) {
    // Later show events come here too; build() then finds no builder and does nothing.
    build();
  }
  return QWidget::event(event);
}

}  // namespace qx::ui

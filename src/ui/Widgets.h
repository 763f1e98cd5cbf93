#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStaticText>
#include <QStringList>
#include <QValidator>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "form/Controls.h"

class QKeyEvent;
class QSvgRenderer;
class QWheelEvent;

namespace qx::ui {

// A picture that shows one image of its image list, drawn from SVG, greyed while
// disabled. It reports the mouse to its control; what the feedback is, the core decides
// (the hovered state makes it 50 x 50 instead of 48 x 48, keeping its top left corner).
// Tab reaches it (a click leaves the focus where it was), a frame marks it while it has
// the focus, and Space or Enter click it.
class PictureWidget : public QWidget {
 public:
  PictureWidget(QStringList images, QWidget* parent);
  ~PictureWidget() override;
  PictureWidget(const PictureWidget&) = delete;
  PictureWidget& operator=(const PictureWidget&) = delete;
  void setImageIndex(int index);
  void setBaseSize(int size, int hoverSize);
  void setHovered(bool hovered);
  std::function<void(form::Picture::Pointer)> onPointer;
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QStringList m_images;
  // Each picture read and parsed once, at its first paint; a paint then only draws it.
  std::vector<std::unique_ptr<QSvgRenderer>> m_renderers;
  int m_index = 0;
  int m_size = 0;
  int m_hoverSize = 0;
  bool m_pressed = false;
};

// A caption bound to a control. The first settings page alone lays out about a hundred of
// them while the window opens, and laying out their texts was most of that work. A label
// that does not wrap lays its text out three times for its size (once for each of the
// widths it tries, all giving the same size on one line); this one measures a plain
// one-line text once. When its text wraps, the layouts ask its height for the same few
// widths again and again (the grid, the scroll area and the window each ask), and a label
// lays the text out anew for every answer; this one keeps the last heights it gave. Both
// are kept for the text, font and layout of the text they were taken of.
class CaptionLabel : public QLabel {
 public:
  explicit CaptionLabel(QWidget* parent) : QLabel(parent) {}
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // What a measure was taken of, beside the font and style (changeEvent).
  struct Measured {
    QString text;
    bool wrap = false;
    int alignment = 0;
    int margin = 0;
    int indent = 0;
    bool operator==(const Measured&) const = default;
  };
  struct Height {
    int width = -1;
    int height = 0;
  };
  [[nodiscard]] Measured measuredNow() const;
  // The label's own measure applies: a plain text that does not wrap, no frame, no indent
  // and no shortcut to show (an empty label and tabs are measured as a label measures them).
  [[nodiscard]] bool measuresItself() const;
  void forget() const;
  // Forgets what was measured when the label's own properties changed since.
  void forgetIfChanged() const;

  static constexpr int kKept = 4;
  mutable Measured m_measured;
  mutable QSize m_textSize;
  mutable Height m_heights[kKept];
  mutable int m_nextHeight = 0;
};

// A one-line value the status page changes at every reply, selectable to copy. A label
// whose text can be selected lays its text out as a document at every change, measures
// itself that way and draws through it; done for a dozen values twice a second, that was
// most of an idle window's work. This one measures its text with the font's metrics, draws
// it from glyphs laid out once per text, and becomes selectable only while the mouse is
// over it.
class ValueLabel : public QLabel {
 public:
  explicit ValueLabel(QWidget* parent);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QStaticText m_drawn;
  QFont m_drawnFont;
  // The text's measure, for the text and font it was taken of.
  mutable QString m_measuredText;
  mutable QFont m_measuredFont;
  mutable QSize m_measured;
};

// A drop-down list of a page the user scrolls. The wheel changes its value only once the
// user gave it the focus (a click or Tab); over a list without the focus the wheel scrolls
// the page, so that scrolling past a list never changes a setting. Ctrl+PgUp and
// Ctrl+PgDown are left to the tab widget and the window around it.
class ListBox : public QComboBox {
 public:
  explicit ListBox(QWidget* parent);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A radio group: a titled box with one radio button per item.
class RadioGroupWidget : public QGroupBox {
 public:
  explicit RadioGroupWidget(QWidget* parent);
  // The buttons side by side instead of one under the other.
  void setHorizontal(bool horizontal);
  void setItems(const QStringList& items);
  [[nodiscard]] QStringList items() const { return m_items; }
  void setIndex(int index);
  std::function<void(int)> onChosen;

 private:
  QButtonGroup m_buttons;
  QStringList m_items;
};

// Runs a function on the events of another object; the function returns true when it
// consumed the event. It lives as long as the object it watches.
class EventHook : public QObject {
 public:
  EventHook(QObject* target, std::function<bool(QEvent*)> hook);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool(QEvent*)> m_hook;
};

// A page whose widgets are made the first time it shows: pages the user may never open cost
// nothing at the start. The content is bound on creation, so it shows the controls' state of
// that moment. build() makes it at once (a caller that needs the widgets before then).
class LazyPage : public QWidget {
 public:
  LazyPage(std::function<void(QWidget* content)> builder, QWidget* parent);
  void build();
  [[nodiscard]] bool built() const { return !m_builder; }

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<void(QWidget*)> m_builder;
};

// Guides typing into an edit by its control's limits (digits only, most characters):
// what the user types may not break them, while a longer text put there by the program
// stays whole and may be shortened.
class EditValidator : public QValidator {
 public:
  EditValidator(const form::Edit& edit, QObject* parent) : QValidator(parent), m_edit(edit) {}
  State validate(QString& input, int& pos) const override;

 private:
  const form::Edit& m_edit;
};

}  // namespace qx::ui

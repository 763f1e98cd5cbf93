#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <string>

#include "form/FormModel.h"

class QPushButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace qx::ui {

class PictureWidget;
class RadioGroupWidget;

QString toQt(const std::string& text);
std::string fromQt(const QString& text);

// Mirrors the form model in widgets, one binding per control kind: a model change reaches
// its widget, a user's change or click reaches its control. No behaviour lives here; a
// binding only copies state and forwards actions. Every binding also carries the
// control's enabled state, visibility and hint, and ends when its widget is destroyed.
class Binder {
 public:
  explicit Binder(form::FormModel& form);
  ~Binder();
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  [[nodiscard]] form::FormModel& form() const { return m_form; }

  QLabel* label(const std::string& name, QWidget* parent);
  // A one-line value that changes often (ValueLabel), selectable.
  QLabel* valueLabel(const std::string& name, QWidget* parent);
  // A label that shows another control's caption (an edit's or a list's label) and
  // follows its visibility.
  QLabel* captionOf(const std::string& name, QWidget* parent);
  QCheckBox* checkBox(const std::string& name, QWidget* parent);
  QComboBox* comboBox(const std::string& name, QWidget* parent);
  // An edit shown as a drop-down with free text: the edit's text is the value, the
  // offered items only fill it in.
  QComboBox* editCombo(const std::string& name, const QStringList& offered, QWidget* parent);
  RadioGroupWidget* radioGroup(const std::string& name, QWidget* parent);
  QLineEdit* edit(const std::string& name, QWidget* parent);
  QListWidget* checkList(const std::string& name, QWidget* parent);
  // Row 0 of a grid is its heading: drawn as the table's first row, or, frozen, as the
  // table's header, which stays in place while the rows scroll.
  enum class Heading { FirstRow, Frozen };
  QTableWidget* grid(const std::string& name, QWidget* parent, Heading heading = Heading::FirstRow);
  QPlainTextEdit* memo(const std::string& name, QWidget* parent);
  QGroupBox* groupBox(const std::string& name, QWidget* parent);
  // A group shown as a plain container: visibility and enabled state only.
  void container(const std::string& name, QWidget* widget);
  // A group shown as the page of a tab widget: its caption is the tab's text.
  void tab(const std::string& name, QTabWidget* tabs, QWidget* page);
  PictureWidget* picture(const std::string& name, QWidget* parent);
  QPushButton* button(const std::string& name, QWidget* parent);
  void pages(const std::string& name, QStackedWidget* stack);
  void pages(const std::string& name, QTabWidget* tabs);
  QProgressBar* progress(const std::string& name, QWidget* parent);

  // Controls of a model the form does not hold by name (a direction row's captions and
  // lists): bound the same way, not listed by widgetOf.
  QLabel* label(form::Control& control, QWidget* parent);
  QComboBox* comboBox(form::ListControl& control, QWidget* parent);
  // The controls bound to widget and its children are gone: their bindings end without
  // touching them, so that the widgets can be deleted after their model.
  static void release(QWidget* widget);

  // The widget bound to a control, or null.
  [[nodiscard]] QWidget* widgetOf(const std::string& name) const;

 private:
  template <class W, class Refresh>
  void bindCommon(form::Control& control, W* widget, Refresh refresh, bool listed = true);

  form::FormModel& m_form;
  std::map<std::string, QPointer<QWidget>> m_widgets;
  int m_focusConnection = 0;
};

}  // namespace qx::ui

#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace qx::ui {

// The About dialog: the program's, the toolkit's and the language file's versions and the
// connected modem, as the core words them, with a button that copies them for a report.
class AboutDialog : public QDialog {
 public:
  // text: made afresh each time the dialog is shown; copyText and closeText: the buttons.
  AboutDialog(std::function<QString()> text, QWidget* parent);
  void present(const QString& title, const QString& copyText, const QString& closeText);

 private:
  std::function<QString()> m_text;
  QLabel* m_label = nullptr;
  QPushButton* m_copy = nullptr;
  QPushButton* m_close = nullptr;
};

}  // namespace qx::ui

#pragma once

#include <QDialog>
#include <functional>

#include "doctor/DoctorLink.h"

class QPushButton;
class QTextBrowser;

namespace qx::ui {

// The connection doctor's report: every serial port with what stands in its way and the
// line that fixes it, and a button that looks again.
class DoctorDialog : public QDialog {
 public:
  DoctorDialog(std::function<doctor::DoctorView()> examine, QWidget* parent);
  void present(const doctor::DoctorView& view);

  // The report as rich text, a block per line kind (fixes selectable, in a fixed font).
  static QString html(const doctor::DoctorView& view);

 private:
  std::function<doctor::DoctorView()> m_examine;
  QTextBrowser* m_text = nullptr;
  QPushButton* m_refresh = nullptr;
};

}  // namespace qx::ui

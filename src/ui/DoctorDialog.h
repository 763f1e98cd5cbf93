#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "doctor/DoctorLink.h"

class QPushButton;
class QTextBrowser;

namespace qx::ui {

// The connection doctor's report: every serial port with what stands in its way and the
// line that fixes it, "Use this port" beside each port, and a button that looks again.
class DoctorDialog : public QDialog {
 public:
  DoctorDialog(std::function<doctor::DoctorView()> examine, std::function<void(const std::string&)> usePort,
               QWidget* parent);
  void present(const doctor::DoctorView& view);

  // The report as rich text, a block per line kind (fixes selectable, in a fixed font); a
  // port's line links "use:<line index>".
  static QString html(const doctor::DoctorView& view);

 private:
  std::function<doctor::DoctorView()> m_examine;
  std::function<void(const std::string&)> m_usePort;
  doctor::DoctorView m_view;
  QTextBrowser* m_text = nullptr;
  QPushButton* m_refresh = nullptr;
};

}  // namespace qx::ui

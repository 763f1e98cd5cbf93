#pragma once

#include <string>
#include <vector>

#include "doctor/Doctor.h"
#include "doctor/DoctorText.h"
#include "form/FormModel.h"
#include "i18n/Language.h"

namespace qx::doctor {

// The doctor's report as the window shows it, in the window's language.
struct DoctorView {
  std::string title;
  std::string refreshCaption;  // the dialog's button that looks again
  std::string usePortCaption;  // offered beside each port: the search tries that port only
  std::vector<ReportLine> lines;
};

// The control of the title strip: "Why is no modem found?".
inline constexpr const char* kDoctorLinkControl = "DoctorLink";
void addDoctorControls(form::FormModel& form);

// The window's way to the doctor: a link on the title strip, shown while the search finds
// no modem, that opens the doctor's report. A program without a system probe never shows it.
class DoctorLink {
 public:
  DoctorLink(form::FormModel& form, const i18n::Language& language, platform::PortEnumerator& ports,
             platform::SystemProbe* system);

  // The link shows from the second search tick without a modem on, so that a modem the
  // first probe finds never makes it blink.
  static constexpr int kTicksBeforeShown = 2;

  // Once a second, after the search: whether there is nothing to explain (a modem is
  // connected on its port or over GPRS, or no search for one runs: a flash waits for the
  // bootloader, the remote server waits for a modem), and the port named with --port.
  void update(bool nothingToExplain, const std::string& explicitPort);
  // "Use this port" beside a port of the report: the search tries that port only, as if it
  // had been named with --port.
  void usePort(const std::string& port) { portChosen.fire(port); }
  form::Signal<const std::string&> portChosen;
  // The language changed: the link's text follows.
  void languageChanged();
  // The report made afresh.
  [[nodiscard]] DoctorView examine() const;

  // The link was clicked: the window shows the report.
  form::Signal<const DoctorView&> opened;

 private:
  form::Button& m_link;
  const i18n::Language& m_language;
  platform::PortEnumerator& m_ports;
  platform::SystemProbe* m_system;
  std::string m_explicitPort;
  int m_ticksWithout = 0;
};

}  // namespace qx::doctor

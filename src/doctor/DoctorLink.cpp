/*
 * Counts the search ticks that pass without a modem and, when there is a system probe, shows a
 * link after enough of them. update must run on each tick, since it both counts and stores the
 * named port that examine later uses. A click builds the report afresh and hands it to whoever
 * listens to opened.
 */
#include "doctor/DoctorLink.h"

#include <algorithm>

namespace qx::doctor {

void addDoctorControls(form::FormModel& form) {
  auto& link = form.add<form::Button>(kDoctorLinkControl);
  link.setVisible(false);
}

DoctorLink::DoctorLink(form::FormModel& form, const i18n::Language& language, platform::PortEnumerator& ports,
                       platform::SystemProbe* system)
    : m_link(form.button(kDoctorLinkControl)), m_language(language), m_ports(ports), m_system(system) {
  m_link.clicked.connect([this] { opened.fire(examine()); });
}

void DoctorLink::update(bool nothingToExplain, const std::string& explicitPort) {
  m_explicitPort = explicitPort;
  // The count stops at kTicksBeforeShown, so a long search cannot overflow it: 1 (hidden), 2
  // (shown), 2 and so on, until nothing to explain sets it back to 0.
  m_ticksWithout = nothingToExplain ? 0 : std::min(m_ticksWithout + 1, kTicksBeforeShown);
  const bool show = m_system != nullptr && m_ticksWithout >= kTicksBeforeShown;
  if (show && !m_link.visible()) {
    languageChanged();
  }
  m_link.setVisible(show);
}

void DoctorLink::languageChanged() {
  m_link.setCaption(linkText(m_language.open()));
}

DoctorView DoctorLink::examine() const {
  DoctorView view;
  const auto texts = m_language.open();
  view.title = linkText(texts);
  view.refreshCaption = texts.GetStringDef(kDoctorSection, "Refresh", "Check again");
  view.usePortCaption = texts.GetStringDef(kDoctorSection, "UsePort", "Use this port");
  if (m_system != nullptr) {
    view.lines = reportLines(doctor::examine(m_ports, *m_system, m_explicitPort), texts, Audience::Window);
  }
  return view;
}

}  // namespace qx::doctor

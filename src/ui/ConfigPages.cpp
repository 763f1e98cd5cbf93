// The settings page and the status page, laid out from the controls their subsystems
// registered.
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Pages.h"

namespace qx::ui {

QWidget* buildSettingsPage(Binder& /*b*/, QWidget* parent) {
  auto* page = new QWidget(parent);
  new QVBoxLayout(page);
  return page;
}

QWidget* buildMonitorPage(Binder& /*b*/, QWidget* parent) {
  auto* page = new QWidget(parent);
  new QVBoxLayout(page);
  return page;
}

}  // namespace qx::ui

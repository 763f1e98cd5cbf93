#include <QVBoxLayout>

#include "ui/Pages.h"

namespace qx::ui {

// The status page: identity, device state, inputs, ModBus values and the diagnostic log.
QWidget* buildMonitorPage(Binder& /*b*/, QWidget* parent) {
  auto* page = new QWidget(parent);
  new QVBoxLayout(page);
  return page;
}

}  // namespace qx::ui

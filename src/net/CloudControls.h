#pragma once

#include "form/FormModel.h"

namespace qx::net {

// Registers the controls of the cloud page (the AutoSendConfig check box belongs to the
// window frame, since the settings file keeps it).
void addCloudControls(form::FormModel& form);
// Registers the contents of the update offer panel Panel32.
void addUpdateOfferControls(form::FormModel& form);

}  // namespace qx::net

#pragma once

#include "form/FormModel.h"

namespace qx::shell {

// Page indexes of the main page control.
enum Page : int {
  kPageSettings = 0,  // configuration editors
  kPageMonitor = 1,   // status monitor and diagnostics
  kPageFirmware = 2,
  kPageRemote = 3,
  kPageCloud = 4,
  kPageFleet = 5,  // the fleet database's modems and jobs, while one is set
};

// Pages of the message panel.
enum MessagePage : int {
  kMessagePageText = 0,
  kMessagePagePassword = 1,
  kMessagePageConfirm = 2,
  kMessagePageProgress = 3,
};

// Tags of the menu pictures (MImage<tag>), in their order on the menu.
enum MenuTag : int {
  kMenuDefaults = 0,
  kMenuOpen = 1,
  kMenuSave = 2,
  kMenuRemote = 3,
  kMenuMonitor = 4,
  kMenuSettings = 5,
  kMenuWrite = 6,
  kMenuRead = 7,
  kMenuRestart = 8,
  kMenuFirmware = 9,
  kMenuCloud = 10,
};
inline constexpr int kMenuPictureCount = 11;
// The fleet page's picture, after the menu's others: shown only while a fleet database is set.
inline constexpr const char* kFleetPicture = "FleetImage";

// Registers the controls of the window's frame: title strip, menu pictures, page control,
// configuration path label, message panel and the hidden helpers. The pages' own controls
// are registered by their subsystems.
void addShellControls(form::FormModel& form);

}  // namespace qx::shell

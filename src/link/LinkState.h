#pragma once

#include <cstdint>

namespace qx::link {

// Where the link to the modem stands. One phase at a time: the search's flags of the
// system (search_active, ident_pending, device_connected, bootloader_present) are views of it.
enum class LinkPhase {
  Idle,        // no search runs: before the window is shown, or while a modem answers
  Searching,   // the search runs and no probe waits
  Probing,     // an identification went to the port under test and waits for its answer
  Connected,   // a supported modem answered in its application; the poll runs
  Bootloader,  // the modem answered from its bootloader
};

// The link's state. The port search is its only writer; everyone else reads it.
struct LinkState {
  LinkPhase phase = LinkPhase::Idle;
  bool port_found = false;            // the scan found the modem's port; local sending needs it
  bool port_found_before = false;     // port_found of the previous scan
  int port_index = 0;                 // next entry of the port list to try
  std::uint8_t device_type = 10;      // type byte of the last identification; 10 again when the link ends
  bool any_hardware_allowed = false;  // the bootloader takes images for any hardware type

  [[nodiscard]] bool search_active() const { return phase == LinkPhase::Searching || phase == LinkPhase::Probing; }
  [[nodiscard]] bool ident_pending() const { return phase == LinkPhase::Probing; }
  [[nodiscard]] bool device_connected() const { return phase == LinkPhase::Connected; }
  [[nodiscard]] bool bootloader_present() const { return phase == LinkPhase::Bootloader; }
};

}  // namespace qx::link

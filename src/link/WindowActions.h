#pragma once

namespace qx::link {

// What the link asks of the main window when a modem comes or goes and after a password
// was accepted: enable the menu pictures that need a modem, bring a page to the front,
// repeat the operation the user started last.
class WindowActions {
 public:
  virtual ~WindowActions() = default;
  virtual void ButtonEnabled(bool enable) = 0;
  virtual void SelectPage(int index) = 0;
  virtual void RepeatUserOperation() = 0;
  // Reads what the modem holds now and shows how it differs from the editors (after a
  // write that may have left it mixed).
  virtual void CheckModemConfiguration() {}
  // Sends the blocks of the write that was cut short once more, as they were.
  virtual void WriteAgain() { RepeatUserOperation(); }
};

}  // namespace qx::link

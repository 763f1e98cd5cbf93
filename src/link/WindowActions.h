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
};

}  // namespace qx::link

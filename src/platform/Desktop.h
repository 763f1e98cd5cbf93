#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

// The few desktop services the core asks for: file dialogs, a Yes/No question, the
// clipboard and "open with the shell".
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // filter as "Configuration (*.fcg)"; an empty result means the user cancelled.
  virtual std::optional<std::string> openFile(const std::string& title, const std::string& filter) = 0;
  virtual std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                              const std::string& proposedName) = 0;
};

// A modal question with buttons of the caller's: a text, an optional list of lines shown
// below it (scrolled when long) and an optional check box.
struct Choice {
  std::string title;
  std::string text;
  std::vector<std::string> details;
  std::vector<std::string> buttons;
  int defaultButton = 0;  // Enter
  int cancelButton = -1;  // Escape and closing the dialog
  std::string checkBox;   // none when empty
  bool checked = false;
};

struct ChoiceAnswer {
  int button = -1;  // the index of the button pressed
  bool checked = false;
};

// Modal questions and error reports of the toolkit.
class Question {
 public:
  virtual ~Question() = default;
  virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
  virtual ChoiceAnswer choose(const Choice& choice) = 0;
  // The toolkit's standard error message (a conversion error, for one).
  virtual void showError(const std::string& text) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const std::string& text) = 0;
};

class ShellOpen {
 public:
  virtual ~ShellOpen() = default;
  virtual bool open(const std::string& path) = 0;
};

}  // namespace qx::platform

#pragma once

#include <optional>
#include <string>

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

// Modal questions and error reports of the toolkit.
class Question {
 public:
  virtual ~Question() = default;
  virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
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

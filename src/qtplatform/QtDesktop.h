#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/Desktop.h"

namespace qx::qt {

// The desktop services of the window program, over Qt Widgets. parent: the window the
// dialogs belong to (may be set later, once the window exists).
class QtFileDialogs : public platform::FileDialogs {
 public:
  void setParent(QWidget* parent) { m_parent = parent; }
  std::optional<std::string> openFile(const std::string& title, const std::string& filter) override;
  std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                      const std::string& proposedName) override;

 private:
  QPointer<QWidget> m_parent;
};

class QtQuestion : public platform::Question {
 public:
  void setParent(QWidget* parent) { m_parent = parent; }
  bool askYesNo(const std::string& title, const std::string& text) override;
  platform::ChoiceAnswer choose(const platform::Choice& choice) override;
  void showError(const std::string& text) override;

 private:
  QPointer<QWidget> m_parent;
};

class QtClipboard : public platform::Clipboard {
 public:
  void setText(const std::string& text) override;
};

class QtShellOpen : public platform::ShellOpen {
 public:
  bool open(const std::string& path) override;
};

}  // namespace qx::qt

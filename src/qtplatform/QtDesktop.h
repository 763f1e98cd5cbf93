#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/Desktop.h"

namespace qx::qt {

// The desktop services of the window program, over Qt Widgets. parent: the window the
// dialogs belong to (may be set later, once the window exists).
// The open dialog starts in the folder of the file last opened or saved through these
// dialogs, and before any in the start folder (the program's data folder, where the save
// dialog proposes its file), not wherever the program happened to be started from.
class QtFileDialogs : public platform::FileDialogs {
 public:
  void setParent(QWidget* parent) { m_parent = parent; }
  void setStartFolder(const std::string& folder) { m_startFolder = QString::fromStdString(folder); }
  std::optional<std::string> openFile(const std::string& title, const std::string& filter) override;
  std::optional<std::string> saveFile(const std::string& title, const std::string& filter,
                                      const std::string& proposedName) override;

 private:
  std::optional<std::string> remembered(const QString& path);

  QPointer<QWidget> m_parent;
  QString m_startFolder;
  QString m_lastFolder;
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

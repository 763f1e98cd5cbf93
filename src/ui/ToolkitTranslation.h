#pragma once

#include <QString>
#include <QTranslator>
#include <string>

#include "app/Captions.h"

namespace qx::ui {

// The toolkit's own texts (the buttons and labels of the file dialogs and message boxes,
// an edit's context menu) in the window's language: the toolkit's Russian translation is
// installed while the window is Russian and taken away while it is English. Where the
// translation is missing or cannot be read, those texts stay English and nothing is said.
class ToolkitTranslation {
 public:
  // directory: where the toolkit's translations lie; by default the toolkit's own folder.
  explicit ToolkitTranslation(app::Captions& captions, QString directory = defaultDirectory());
  ~ToolkitTranslation();
  ToolkitTranslation(const ToolkitTranslation&) = delete;
  ToolkitTranslation& operator=(const ToolkitTranslation&) = delete;

  // Installs or removes the translation for a language ("english" or other).
  void follow(const std::string& language);
  // Whether the toolkit's texts are Russian now.
  [[nodiscard]] bool installed() const { return m_installed; }

  static QString defaultDirectory();

 private:
  app::Captions& m_captions;
  int m_connection;
  QString m_directory;
  QTranslator m_translator;
  enum class Load { NotTried, Loaded, Failed } m_load = Load::NotTried;
  bool m_installed = false;
};

}  // namespace qx::ui

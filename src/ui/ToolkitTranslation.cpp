/*
 * Keeps Qt's own texts in step with the window's language: a languageApplied signal leads to
 * follow(), which installs or removes the one translator held here.
 */
#include "ui/ToolkitTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace qx::ui {

ToolkitTranslation::ToolkitTranslation(app::Captions& captions, QString directory)
    : m_captions(captions), m_directory(std::move(directory)) {
  m_connection = m_captions.languageApplied.connect([this](const std::string& language) { follow(language); });
}

ToolkitTranslation::~ToolkitTranslation() {
  // The connected lambda holds this, so the connection must not outlive the object.
  m_captions.languageApplied.disconnect(m_connection);
  if (m_installed) {
    QCoreApplication::removeTranslator(&m_translator);
  }
}

QString ToolkitTranslation::defaultDirectory() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void ToolkitTranslation::follow(const std::string& language) {
  // Whatever is not exactly "english" counts as Russian, an empty name included.
  const bool russian = language != "english";
  if (russian && !m_installed) {
    // Read once: a file that is not there stays so for this run.
    if (m_load == Load::NotTried) {
      m_load = m_translator.load(QStringLiteral("qtbase_ru"), m_directory) ? Load::Loaded : Load::Failed;
    }
    // installTranslator() may refuse; m_installed then stays false, and the next Russian call
    // tries again without reading the file.
    m_installed = m_load == Load::Loaded && QCoreApplication::installTranslator(&m_translator);
  } else if (!russian && m_installed) {
    QCoreApplication::removeTranslator(&m_translator);
    m_installed = false;
  }
}

}  // namespace qx::ui

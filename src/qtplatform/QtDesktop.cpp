#include "qtplatform/QtDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace qx::qt {
namespace {

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

std::optional<std::string> chosen(const QString& path) {
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return path.toStdString();
}

}  // namespace

std::optional<std::string> QtFileDialogs::openFile(const std::string& title, const std::string& filter) {
  return chosen(QFileDialog::getOpenFileName(m_parent, q(title), QString(), q(filter)));
}

std::optional<std::string> QtFileDialogs::saveFile(const std::string& title, const std::string& filter,
                                                   const std::string& proposedName) {
  return chosen(QFileDialog::getSaveFileName(m_parent, q(title), q(proposedName), q(filter)));
}

bool QtQuestion::askYesNo(const std::string& title, const std::string& text) {
  return QMessageBox::question(m_parent, q(title), q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtQuestion::showError(const std::string& text) {
  QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), q(text));
}

void QtClipboard::setText(const std::string& text) {
  QApplication::clipboard()->setText(q(text));
}

bool QtShellOpen::open(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
}

}  // namespace qx::qt

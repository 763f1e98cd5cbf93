/*
 * Serves the platform's desktop requests with modal Qt dialogs, the clipboard and the desktop's
 * own file opener. Both file dialogs pass their result through remembered(), which notes the
 * folder and turns a cancelled dialog into nullopt. The choice dialog is built afresh from each
 * request and blocks until it is answered, giving back the index of a button and the state of the
 * check box.
 */
#include "qtplatform/QtDesktop.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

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

std::optional<std::string> QtFileDialogs::remembered(const QString& path) {
  // Qt returns an empty path for a cancelled dialog; the folder of the last real choice then stays
  // as it was.
  if (!path.isEmpty()) {
    m_lastFolder = QFileInfo(path).absolutePath();
  }
  return chosen(path);
}

std::optional<std::string> QtFileDialogs::openFile(const std::string& title, const std::string& filter) {
  const QString folder = m_lastFolder.isEmpty() ? m_startFolder : m_lastFolder;
  return remembered(QFileDialog::getOpenFileName(m_parent, q(title), folder, q(filter)));
}

std::optional<std::string> QtFileDialogs::saveFile(const std::string& title, const std::string& filter,
                                                   const std::string& proposedName) {
  // The proposed name is Qt's start path here, so a folder in it decides where the dialog opens.
  // m_lastFolder is not read, though a choice made here updates it.
  return remembered(QFileDialog::getSaveFileName(m_parent, q(title), q(proposedName), q(filter)));
}

bool QtQuestion::askYesNo(const std::string& title, const std::string& text) {
  return QMessageBox::question(m_parent, q(title), q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

platform::ChoiceAnswer QtQuestion::choose(const platform::Choice& choice) {
  QDialog dialog(m_parent);
  dialog.setObjectName("ChoiceDialog");
  dialog.setWindowTitle(q(choice.title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(q(choice.text), &dialog);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text);
  if (!choice.details.empty()) {
    // One line a change; long lists scroll, and Tab passes through the list once.
    auto* list = new QListWidget(&dialog);
    list->setObjectName("ChoiceDetails");
    for (const auto& line : choice.details) {
      list->addItem(q(line));
    }
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setWordWrap(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumWidth(560);
    // Room for one text line a detail and one to spare, at most 12: 3 details give 4 lines, 40
    // give 12.
    list->setMinimumHeight(list->fontMetrics().height() *
                           std::min<int>(12, static_cast<int>(choice.details.size()) + 1));
    layout->addWidget(list);
  }
  QCheckBox* box = nullptr;
  if (!choice.checkBox.empty()) {
    box = new QCheckBox(q(choice.checkBox), &dialog);
    box->setObjectName("ChoiceCheckBox");
    box->setChecked(choice.checked);
    layout->addWidget(box);
  }
  auto* buttons = new QDialogButtonBox(&dialog);
  int pressed = choice.cancelButton;
  for (int i = 0; i < static_cast<int>(choice.buttons.size()); ++i) {
    // The role serves the button's placing in the platform's order; the answer itself comes from
    // the clicked handler below.
    const auto role = i == choice.cancelButton ? QDialogButtonBox::RejectRole : QDialogButtonBox::AcceptRole;
    QPushButton* button = buttons->addButton(q(choice.buttons[static_cast<std::size_t>(i)]), role);
    button->setObjectName(QString("ChoiceButton%1").arg(i));
    if (i == choice.defaultButton) {
      button->setDefault(true);
      button->setFocus();
    }
    // The index is captured by value, as i changes with the loop. pressed can be captured by
    // reference because exec() returns before it goes out of scope.
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &pressed, i] {
      pressed = i;
      // Every button ends the dialog as Accepted, the cancel button too, so any other result means
      // that it was dismissed without a button.
      dialog.done(QDialog::Accepted);
    });
  }
  layout->addWidget(buttons);
  // Escape or the window's close button ends here and counts as the cancel button.
  if (dialog.exec() != QDialog::Accepted) {
    pressed = choice.cancelButton;
  }
  // The check box is reported as it stands even after a cancel; without one the answer is false.
  return {pressed, box != nullptr && box->isChecked()};
}

void QtQuestion::showError(const std::string& text) {
  QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), q(text));
}

void QtClipboard::setText(const std::string& text) {
  QApplication::clipboard()->setText(q(text));
}

bool QtShellOpen::open(const std::string& path) {
  // Built as a file URL, so that a '#' or '%' in the path is taken as part of the name and not as
  // URL syntax.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
}

}  // namespace qx::qt

/*
 * Builds a small dialog of one text and two buttons, and shows it on request. The constructor lays
 * out the widgets without any words; present() fills in the title, button captions and text, so it
 * must be called to open the dialog.
 */
#include "ui/AboutDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx::ui {

AboutDialog::AboutDialog(std::function<QString()> text, QWidget* parent) : QDialog(parent), m_text(std::move(text)) {
  setObjectName(QStringLiteral("AboutDialog"));
  auto* rows = new QVBoxLayout(this);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("AboutText"));
  m_label->setTextFormat(Qt::PlainText);
  m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  rows->addWidget(m_label, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_copy = new QPushButton(this);
  m_copy->setObjectName(QStringLiteral("AboutCopy"));
  m_close = new QPushButton(this);
  m_close->setObjectName(QStringLiteral("AboutClose"));
  // As the default button, Close answers the Enter key.
  m_close->setDefault(true);
  buttons->addWidget(m_copy);
  buttons->addWidget(m_close);
  rows->addLayout(buttons);
  // Copies what the label shows, not a newly made text, so the clipboard matches what the user
  // read.
  QObject::connect(m_copy, &QPushButton::clicked, this,
                   [this] { QGuiApplication::clipboard()->setText(m_label->text()); });
  QObject::connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::present(const QString& title, const QString& copyText, const QString& closeText) {
  setWindowTitle(title);
  m_copy->setText(copyText);
  m_close->setText(closeText);
  // The text function is called on every present(), so it must not be empty and whatever it
  // captures must still exist.
  m_label->setText(m_text().trimmed());
  show();
  // The dialog may be open already behind another window, where show() alone changes nothing.
  raise();
  activateWindow();
}

}  // namespace qx::ui

#include "ui/DoctorDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/Binder.h"
#include "ui/Style.h"

namespace qx::ui {

DoctorDialog::DoctorDialog(std::function<doctor::DoctorView()> examine, QWidget* parent)
    : QDialog(parent), m_examine(std::move(examine)) {
  setObjectName(QStringLiteral("DoctorDialog"));
  resize(640, 420);
  auto* rows = new QVBoxLayout(this);
  m_text = new QTextBrowser(this);
  m_text->setObjectName(QStringLiteral("DoctorText"));
  m_text->setOpenLinks(false);
  rows->addWidget(m_text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  m_refresh = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
  m_refresh->setObjectName(QStringLiteral("DoctorRefresh"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QObject::connect(m_refresh, &QPushButton::clicked, this, [this] { present(m_examine()); });
  rows->addWidget(buttons);
}

QString DoctorDialog::html(const doctor::DoctorView& view) {
  using Kind = doctor::ReportLine::Kind;
  const QString accent = accentColour().name();
  QString out;
  for (const auto& line : view.lines) {
    const QString text = toQt(line.text).toHtmlEscaped();
    switch (line.kind) {
      case Kind::Heading:
        out += QStringLiteral("<h3 style='color:%1; margin-top:10px; margin-bottom:4px'>%2</h3>").arg(accent, text);
        break;
      case Kind::Port:
        out += QStringLiteral("<p style='margin:6px 0 2px 0'><b>%1</b></p>").arg(text);
        break;
      case Kind::Fact:
        out += QStringLiteral("<p style='margin:0 0 0 16px'>%1</p>").arg(text);
        break;
      case Kind::Problem:
        out += QStringLiteral("<p style='margin:4px 0 0 16px; color:#b00020'>%1</p>").arg(text);
        break;
      case Kind::Fix:
        out += QStringLiteral("<p style='margin:0 0 4px 32px; font-family:monospace'>%1</p>").arg(text);
        break;
    }
  }
  return out;
}

void DoctorDialog::present(const doctor::DoctorView& view) {
  setWindowTitle(toQt(view.title));
  m_refresh->setText(toQt(view.refreshCaption));
  m_text->setHtml(html(view));
  if (!isVisible()) {
    QDialog::show();
  }
  raise();
  activateWindow();
}

}  // namespace qx::ui

/*
 * Renders a doctor report as rich text and lets the user act on it. present() keeps a copy of the
 * view and shows the output of html(), in which a port's link carries the index of its report
 * line. A click on that link looks the index up in the kept copy, passes the port to the callback
 * and closes the dialog. The refresh button runs the examine callback and presents its result the
 * same way.
 */
#include "ui/DoctorDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/Binder.h"
#include "ui/Style.h"

namespace qx::ui {

DoctorDialog::DoctorDialog(std::function<doctor::DoctorView()> examine, std::function<void(const std::string&)> usePort,
                           QWidget* parent)
    : QDialog(parent), m_examine(std::move(examine)), m_usePort(std::move(usePort)) {
  setObjectName(QStringLiteral("DoctorDialog"));
  resize(640, 420);
  auto* rows = new QVBoxLayout(this);
  m_text = new QTextBrowser(this);
  m_text->setObjectName(QStringLiteral("DoctorText"));
  // Clicks are only reported through anchorClicked; otherwise the browser would try to load
  // "use:3" as a document.
  m_text->setOpenLinks(false);
  rows->addWidget(m_text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  m_refresh = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
  m_refresh->setObjectName(QStringLiteral("DoctorRefresh"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QObject::connect(m_refresh, &QPushButton::clicked, this, [this] { present(m_examine()); });
  QObject::connect(m_text, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    bool number = false;
    const qsizetype line = link.toString().remove(QStringLiteral("use:")).toLongLong(&number);
    // "use:3" leaves 3, an index into the kept view. Text that is no number, an index outside the
    // report or an empty callback leaves the dialog open and unchanged.
    if (!number || line < 0 || line >= static_cast<qsizetype>(m_view.lines.size()) || !m_usePort) {
      return;
    }
    m_usePort(m_view.lines[static_cast<std::size_t>(line)].port);
    accept();
  });
  rows->addWidget(buttons);
}

QString DoctorDialog::html(const doctor::DoctorView& view) {
  using Kind = doctor::ReportLine::Kind;
  const QString accent = accentColour().name();
  QString out;
  int index = -1;
  for (const auto& line : view.lines) {
    // Counts every line, not just ports: a heading at 0 followed by a port gives "use:1", which
    // matches the position in view.lines.
    ++index;
    const QString text = toQt(line.text).toHtmlEscaped();
    switch (line.kind) {
      case Kind::Heading:
        out += QStringLiteral("<h3 style='color:%1; margin-top:10px; margin-bottom:4px'>%2</h3>").arg(accent, text);
        break;
      case Kind::Port:
        if (line.port.empty() || view.usePortCaption.empty()) {
          out += QStringLiteral("<p style='margin:6px 0 2px 0'><b>%1</b></p>").arg(text);
        } else {
          out += QStringLiteral("<p style='margin:6px 0 2px 0'><b>%1</b> &nbsp; <a href='use:%2'>%3</a></p>")
                     .arg(text)
                     .arg(index)
                     .arg(toQt(view.usePortCaption).toHtmlEscaped());
        }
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
  // Replaced together with the HTML, since the links' indexes are resolved against this copy.
  m_view = view;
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

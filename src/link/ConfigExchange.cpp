#include "link/ConfigExchange.h"

#include "link/Dispatcher.h"

namespace qx::link {

ConfigExchange::ConfigExchange(shell::SessionState& session, const form::FormModel& form,
                               const i18n::Language& language, Link& link, Dispatcher& dispatcher,
                               shell::MessagePanel& messages, config::ConfigImage& image)
    : m_session(session),
      m_form(form),
      m_language(language),
      m_link(link),
      m_dispatcher(dispatcher),
      m_messages(messages),
      m_image(image) {}

void ConfigExchange::showProgress(int message) {
  const std::string text = m_language.GetMessage(message);
  m_messages.ShowProgress(shell::MessagePanel::kTransferTicks, text);
  m_messages.MessageShow(text);
  if (m_session.remote_mode) {
    m_session.remote_operation_pending = true;
    m_messages.ShowProgress(shell::MessagePanel::kRemoteTicks, text);
  }
}

void ConfigExchange::ReadFromDevice() {
  m_link.SendCommand(kCmdReadBlock, {0});
  showProgress(2);
}

void ConfigExchange::LoadToDevice() {
  if (encodeImage && !encodeImage()) {
    return;
  }
  m_dispatcher.beginWrite(m_image);
  showProgress(3);
  if (m_form.checkBox("AutoSendConfig").checked() && cloudUpload) {
    cloudUpload();
  }
}

}  // namespace qx::link

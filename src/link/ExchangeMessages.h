#pragma once

#include "i18n/Language.h"
#include "link/ConfigExchange.h"
#include "link/WindowActions.h"
#include "platform/Desktop.h"
#include "shell/MessagePanel.h"

namespace qx::link {

// Shows the configuration exchange on the message panel with the system's texts: the
// progress display while it runs, each block that arrives, and how it ended.
class ExchangeMessages {
 public:
  ExchangeMessages(const i18n::Language& language, shell::MessagePanel& messages, WindowActions& window,
                   platform::Question& dialogs);

  void attach(ConfigExchange& exchange);
  void showStep(ExchangeStep step, DeviceOperation operation);
  void showResult(const OperationResult& result);
  // How a result reads on the panel (a refusal, no answer, the link gone, ...).
  [[nodiscard]] std::string resultText(const OperationResult& result) const;

 private:
  void showMixedWrite(const OperationResult& result);
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  WindowActions& m_window;
  const ConfigExchange* m_exchange = nullptr;
  platform::Question& m_dialogs;
};

}  // namespace qx::link

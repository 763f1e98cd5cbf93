#include "link/ExchangeMessages.h"

#include "link/StatusText.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::link {

ExchangeMessages::ExchangeMessages(const i18n::Language& language, shell::MessagePanel& messages, WindowActions& window,
                                   const shell::SessionState& session, platform::Question& dialogs)
    : m_language(language), m_messages(messages), m_window(window), m_session(session), m_dialogs(dialogs) {}

void ExchangeMessages::attach(ConfigExchange& exchange) {
  exchange.step.connect([this](ExchangeStep step, DeviceOperation operation) { showStep(step, operation); });
  exchange.finished.connect([this](const OperationResult& result) { showResult(result); });
}

void ExchangeMessages::showStep(ExchangeStep step, DeviceOperation operation) {
  switch (step) {
    case ExchangeStep::Started: {
      const std::string text =
          m_language.GetMessage(operation == DeviceOperation::Write ? shell::kMessageWriting : shell::kMessageReading);
      m_messages.ShowProgress(ConfigExchange::kTransferTicks, text);
      m_messages.MessageShow(text);
      if (m_session.remote_mode) {
        m_messages.ShowProgress(ConfigExchange::kRemoteTicks, text);
      }
      break;
    }
    case ExchangeStep::BlockArrived:
      // "Read" is said once, when both blocks are in: a read that stops after block 1
      // must not have claimed it first.
      m_window.SelectPage(shell::kPageSettings);
      break;
    case ExchangeStep::BlockTooLong:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageBlockTooLong));
      break;
    case ExchangeStep::PasswordAccepted:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessagePasswordAccepted));
      m_window.RepeatUserOperation();
      break;
  }
}

void ExchangeMessages::showResult(const OperationResult& result) {
  const bool write = result.operation == DeviceOperation::Write;
  if (result.partial) {
    // The modem holds the new block 1 and its old block 2: say so, and offer to write again.
    const std::string text = m_language.GetMessage(shell::kMessageWritePartial);
    m_messages.EndProgress(text);
    if (m_dialogs.askYesNo(m_language.GetMessage(shell::kMessageWritePartialTitle), text)) {
      m_window.RepeatUserOperation();
    }
    return;
  }
  switch (result.outcome) {
    case Outcome::Completed:
    case Outcome::EndedWithoutData:
      m_messages.EndProgress(m_language.GetMessage(!write            ? shell::kMessageConfigurationRead
                                                   : result.verified ? shell::kMessageWrittenAndVerified
                                                                     : shell::kMessageConfigurationWritten));
      break;
    case Outcome::VerifyMismatch: {
      std::string blocks;
      if ((result.differingBlocks & 1U) != 0) {
        blocks = m_language.GetMessage(shell::kMessageBlock1);
      }
      if ((result.differingBlocks & 2U) != 0) {
        blocks += (blocks.empty() ? "" : ", ") + m_language.GetMessage(shell::kMessageBlock2);
      }
      const i18n::FormatArg args[] = {blocks};
      m_messages.EndProgress(m_language.FormatMessageDef(
          shell::kMessageVerifyMismatch,
          "The modem acknowledged the write but reads back something else (%s). Write the configuration again "
          "and check the modem",
          args));
      break;
    }
    case Outcome::Refused:
      m_messages.EndProgress(StatusText(m_language, result.status));
      break;
    case Outcome::UnknownBlock:
      m_messages.EndProgress(m_language.GetMessage(shell::kMessageUnknownBlock));
      break;
    case Outcome::PasswordRequired:
      m_messages.showPasswordPage();
      break;
    case Outcome::PasswordRefused:
      m_messages.EndProgress(m_language.GetMessage(shell::kMessagePasswordRefused));
      break;
    case Outcome::TimedOut:
      m_messages.EndProgress(m_language.GetMessage(shell::kMessageNoAnswer));
      break;
    case Outcome::LinkLost:
      // The progress display runs on to its own end, as it always has when the modem went away.
      break;
  }
}

}  // namespace qx::link

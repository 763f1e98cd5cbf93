#include "link/ExchangeMessages.h"

#include "link/StatusText.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::link {

ExchangeMessages::ExchangeMessages(const i18n::Language& language, shell::MessagePanel& messages, WindowActions& window,
                                   platform::Question& dialogs)
    : m_language(language), m_messages(messages), m_window(window), m_dialogs(dialogs) {}

void ExchangeMessages::attach(ConfigExchange& exchange) {
  m_exchange = &exchange;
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
      // Over GPRS the transfer has its longer time.
      if (m_exchange != nullptr && m_exchange->remote_operation_pending()) {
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

std::string ExchangeMessages::resultText(const OperationResult& result) const {
  const bool write = result.operation == DeviceOperation::Write;
  switch (result.outcome) {
    case Outcome::Completed:
    case Outcome::EndedWithoutData:
      return m_language.GetMessage(!write            ? shell::kMessageConfigurationRead
                                   : result.verified ? shell::kMessageWrittenAndVerified
                                                     : shell::kMessageConfigurationWritten);
    case Outcome::VerifyMismatch: {
      std::string blocks;
      if ((result.differingBlocks & 1U) != 0) {
        blocks = m_language.GetMessage(shell::kMessageBlock1);
      }
      if ((result.differingBlocks & 2U) != 0) {
        blocks += (blocks.empty() ? "" : ", ") + m_language.GetMessage(shell::kMessageBlock2);
      }
      const i18n::FormatArg args[] = {blocks};
      return m_language.FormatMessageDef(
          shell::kMessageVerifyMismatch,
          "The modem acknowledged the write but reads back something else (%s). Write the configuration again "
          "and check the modem",
          args);
    }
    case Outcome::Refused:
      return StatusText(m_language, result.status);
    case Outcome::UnknownBlock:
      return m_language.GetMessage(shell::kMessageUnknownBlock);
    case Outcome::PasswordRequired:
      return m_language.GetMessage(shell::kMessagePasswordRequiredShort);
    case Outcome::PasswordRefused:
      return m_language.GetMessage(shell::kMessagePasswordRefused);
    case Outcome::TimedOut:
      return m_language.GetMessage(shell::kMessageNoAnswer);
    case Outcome::LinkLost:
      return m_language.GetMessage(shell::kMessageLinkLostShort);
    case Outcome::Busy:
      return m_language.GetMessage(shell::kMessageBusy);
  }
  return {};
}

void ExchangeMessages::showMixedWrite(const OperationResult& result) {
  // The modem holds (or may hold) the new block 1 with its old block 2. With the modem
  // still there the user chooses: check what it holds now, write again, or leave it.
  const std::string text =
      m_language.GetMessage(result.partial ? shell::kMessageWritePartial : shell::kMessageWriteUnconfirmed);
  if (result.outcome == Outcome::LinkLost) {
    m_messages.EndProgress(text + " " + m_language.GetMessage(shell::kMessageReconnectThenCheck));
    return;
  }
  m_messages.EndProgress(text);
  platform::Choice choice;
  choice.title = m_language.GetMessage(shell::kMessageWritePartialTitle);
  choice.text = text + "\n\n" + m_language.GetMessage(shell::kMessageCheckOrWriteAgain);
  choice.buttons = {m_language.GetMessage(shell::kMessageButtonCheckModem),
                    m_language.GetMessage(shell::kMessageButtonWriteAgain),
                    m_language.GetMessage(shell::kMessageButtonCancel)};
  choice.defaultButton = 0;
  choice.cancelButton = 2;
  const int pressed = m_dialogs.choose(choice).button;
  if (pressed == 0) {
    m_window.CheckModemConfiguration();
  } else if (pressed == 1) {
    m_window.WriteAgain();
  }
}

void ExchangeMessages::showResult(const OperationResult& result) {
  if (result.partial || result.block1Unconfirmed) {
    showMixedWrite(result);
    return;
  }
  if (result.outcome == Outcome::Busy) {
    // Said beside the running operation, whose progress goes on.
    m_messages.MessageShow(resultText(result));
    return;
  }
  if (result.operation == DeviceOperation::CompareRead) {
    // The one who asked for the comparison goes on from here; a failure is said, and the
    // password page comes as for any read.
    if (result.outcome == Outcome::PasswordRequired) {
      m_messages.showPasswordPage();
    } else if (result.outcome == Outcome::Completed) {
      m_messages.EndProgress("0");
    } else if (result.outcome != Outcome::LinkLost) {
      m_messages.EndProgress(resultText(result));
    }
    return;
  }
  switch (result.outcome) {
    case Outcome::PasswordRequired:
      m_messages.showPasswordPage();
      break;
    case Outcome::LinkLost:
      // The progress display runs on to its own end, as it always has when the modem went away.
      break;
    default:
      m_messages.EndProgress(resultText(result));
      break;
  }
}

}  // namespace qx::link

/*
 * Guards the write to the modem with a comparison. A request encodes the editors and freezes the
 * result as the pending image; that is compared with the modem's known image, or with one read
 * first, and the user's approval sends it. Results of the exchange come back through one listener,
 * which keeps the known image up to date and resumes a comparison that was waiting for its read.
 * The listener must be attached before the first request, or a comparison would never go on to the
 * review.
 */
#include "app/WriteReview.h"

#include <algorithm>

#include "config/ConfigChanges.h"
#include "config/ConfigCodec.h"
#include "config/ConfigControls.h"
#include "shell/MessageNumbers.h"

namespace qx::app {
namespace {

// Whether the editors can show all that the image holds: a baud rate that none of the list's
// items names is decoded into no editor, so the next write would change it in the modem
// without it being the user's edit.
bool editorsShowAll(const config::ConfigImage& image) {
  const auto rates = config::storedBaudRates(image);
  // all_of is true for an empty list, so an image that stores no baud rates counts as fully shown.
  return std::all_of(rates.begin(), rates.end(),
                     [](const auto& named) { return config::baudRateListed(named.second); });
}

}  // namespace

WriteReview::WriteReview(form::FormModel& form, const i18n::Language& language, shell::MessagePanel& messages,
                         platform::Question& dialogs, const platform::Clock& clock, shell::SessionState& session,
                         link::ConfigExchange& exchange, const link::ExchangeMessages& exchangeMessages,
                         config::ConfigImage& image)
    : m_form(form),
      m_language(language),
      m_messages(messages),
      m_dialogs(dialogs),
      m_clock(clock),
      m_session(session),
      m_exchange(exchange),
      m_exchangeMessages(exchangeMessages),
      m_image(image) {}

void WriteReview::attach() {
  // The listener captures this, so the object must stay alive while the exchange can still report
  // results.
  m_exchange.finished.connect([this](const link::OperationResult& result) { finished(result); });
}

void WriteReview::connectionChanged() {
  m_modemImage.reset();
  m_editorsFromModem = false;
  // A comparison result that arrives after the connection changed is then dropped in compared()
  // instead of being reviewed against another modem.
  m_comparing = false;
}

void WriteReview::LoadToDevice() {
  if (encodeEditors && !encodeEditors()) {
    return;
  }
  // A snapshot, so that edits made while a read or a dialog is open do not slip into the approved
  // write, and writeAgain() can repeat the same blocks.
  m_pending = m_image;
  if (m_modemImage) {
    // The list is skipped when both hold: the setting is on and the editors derive from this
    // modem. After a file is loaded the list appears again despite the setting.
    if (m_editorsFromModem && m_session.skip_own_edits_review) {
      write();
    } else {
      review(*m_modemImage);
    }
    return;
  }
  CheckModem();
}

void WriteReview::CheckModem() {
  if (encodeEditors && !encodeEditors()) {
    return;
  }
  m_pending = m_image;
  // Set before the read starts, so that even a result delivered during the call is accepted.
  m_comparing = true;
  m_exchange.compareRead();
}

void WriteReview::finished(const link::OperationResult& result) {
  using link::DeviceOperation;
  using link::Outcome;
  // A busy exchange did not run the operation, so what is known about the modem still stands.
  if (result.outcome == Outcome::Busy) {
    return;
  }
  switch (result.operation) {
    case DeviceOperation::CompareRead:
      compared(result);
      break;
    case DeviceOperation::Read:
      if (result.outcome == Outcome::Completed) {
        // Relies on the image already holding the data just read when the result is reported.
        m_modemImage = m_image;
        m_editorsFromModem = editorsShowAll(m_image);
      }
      break;
    case DeviceOperation::Write:
      if (result.outcome == Outcome::Completed) {
        // The modem now holds what was sent, not what the editors may hold by now; later edits
        // count as the user's own changes to it.
        m_modemImage = m_pending;
        m_editorsFromModem = true;
      } else {
        // Whatever the modem holds now is not known.
        m_modemImage.reset();
      }
      break;
    default:
      break;
  }
}

void WriteReview::compared(const link::OperationResult& result) {
  if (!m_comparing) {
    return;
  }
  m_comparing = false;
  using link::Outcome;
  switch (result.outcome) {
    case Outcome::Completed:
      // Keeping the image lets the next write go straight to the review without another read. The
      // origin of the editors stays as it was, since a comparison does not load them.
      m_modemImage = m_exchange.comparedImage();
      review(*m_modemImage);
      break;
    case Outcome::PasswordRequired:
    case Outcome::LinkLost:
      // The password page asks (the write is repeated once the modem takes it); without
      // the modem there is nothing to write to.
      break;
    default: {
      const i18n::FormatArg args[] = {m_exchangeMessages.resultText(result)};
      const std::string text = m_language.FormatMessageDef(
          shell::kMessageWriteReviewReadFailed,
          "The modem's configuration could not be read for comparison: %s. Write without comparing?", args);
      if (m_dialogs.askYesNo(m_language.GetMessage(shell::kMessageWriteReviewTitle), text)) {
        // Sends the snapshot taken before the failed read.
        write();
      }
      break;
    }
  }
}

void WriteReview::review(const config::ConfigImage& modem) {
  // Modem first, pending second: the list then reads from the present value to the one to be
  // written.
  const auto changes = config::describeChanges(m_form, m_language, m_messages, m_clock, modem, m_pending);
  if (changes.empty()) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageWriteReviewNoChange));
    return;
  }
  platform::Choice choice;
  choice.title = m_language.GetMessage(shell::kMessageWriteReviewTitle);
  const i18n::FormatArg args[] = {static_cast<long long>(changes.size())};
  choice.text = m_language.FormatMessageDef(shell::kMessageWriteReviewChanges,
                                            "The write will change these settings in the modem (%d):", args);
  for (const auto& change : changes) {
    choice.details.push_back(config::changeLine(change));
  }
  // The order fixes the indices used below: 0 writes, 1 cancels.
  choice.buttons = {m_language.GetMessage(shell::kMessageButtonWrite),
                    m_language.GetMessage(shell::kMessageButtonCancel)};
  choice.defaultButton = 0;
  choice.cancelButton = 1;
  if (m_editorsFromModem) {
    choice.checkBox = m_language.GetMessage(shell::kMessageWriteReviewOwnEdits);
    choice.checked = m_session.skip_own_edits_review;
  }
  const platform::ChoiceAnswer answer = m_dialogs.choose(choice);
  // Without the check box the answer says nothing about the setting, so it must not overwrite it.
  // With it, the choice is kept even when the write is cancelled.
  if (m_editorsFromModem) {
    m_session.skip_own_edits_review = answer.checked;
  }
  if (answer.button == 0) {
    write();
  }
}

void WriteReview::write() {
  m_exchange.writeBlocks(m_pending);
  // A write that the exchange did not take up leaves it idle, and then nothing that accompanies a
  // write may start.
  if (m_exchange.transferring() && writeStarted) {
    writeStarted();
  }
}

}  // namespace qx::app

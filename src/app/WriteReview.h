#pragma once

#include <functional>
#include <optional>

#include "config/ConfigImage.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "link/ConfigExchange.h"
#include "link/ExchangeMessages.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"

namespace qx::app {

// The window's write to the modem, which never replaces a configuration unseen: before the
// editors go out, the user sees what the write will change, setting by setting, and writes
// or cancels. The modem's configuration is known from a read, a write or a comparison on this
// connection; otherwise it is read first (without touching the editors). When nothing would
// change, nothing is written. Editors that came from this modem on this connection, with
// only the user's edits since, may be written without the list (a setting).
class WriteReview {
 public:
  WriteReview(form::FormModel& form, const i18n::Language& language, shell::MessagePanel& messages,
              platform::Question& dialogs, const platform::Clock& clock, shell::SessionState& session,
              link::ConfigExchange& exchange, const link::ExchangeMessages& exchangeMessages,
              config::ConfigImage& image);
  WriteReview(const WriteReview&) = delete;
  WriteReview& operator=(const WriteReview&) = delete;

  // Encodes the editors into the image (false: refused, the user told); and what starts
  // with every write that goes out (the cloud upload).
  std::function<bool()> encodeEditors;
  std::function<void()> writeStarted;

  // Follows the exchange's results; after the panel's listener, so that what this says
  // stands after the panel ended the comparison's progress.
  void attach();

  // The menu's write.
  void LoadToDevice();
  // Reads what the modem holds and shows how the editors differ from it, offering the write.
  void CheckModem();
  // The blocks of the last write once more, as the user approved them.
  void writeAgain() { write(); }

  // What the link and the files report.
  void connectionChanged();
  void editorsLoaded() { m_editorsFromModem = false; }

  // The modem's configuration as this connection knows it, if it does.
  [[nodiscard]] const std::optional<config::ConfigImage>& modemImage() const { return m_modemImage; }
  [[nodiscard]] bool editorsFromModem() const { return m_editorsFromModem; }

 private:
  void finished(const link::OperationResult& result);
  void compared(const link::OperationResult& result);
  void review(const config::ConfigImage& modem);
  void write();

  form::FormModel& m_form;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  platform::Question& m_dialogs;
  const platform::Clock& m_clock;
  shell::SessionState& m_session;
  link::ConfigExchange& m_exchange;
  const link::ExchangeMessages& m_exchangeMessages;
  config::ConfigImage& m_image;

  std::optional<config::ConfigImage> m_modemImage;
  bool m_editorsFromModem = false;
  // The blocks the user asked to write, encoded when asked; a write sends them.
  config::ConfigImage m_pending;
  bool m_comparing = false;
};

}  // namespace qx::app

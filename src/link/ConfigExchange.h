#pragma once

#include <functional>

#include "config/ConfigImage.h"
#include "form/FormModel.h"
#include "i18n/Language.h"
#include "link/Dispatcher.h"
#include "link/Link.h"
#include "shell/MessagePanel.h"
#include "shell/SessionState.h"

namespace qx::link {

// Starts the two configuration exchanges with the modem: read (command 32, block 1 then
// block 2) and write (command 33, likewise). The replies carry them on (Dispatcher); the
// progress display ends them, or its time-out does.
class ConfigExchange {
 public:
  ConfigExchange(shell::SessionState& session, const form::FormModel& form, const i18n::Language& language,
                 Link& link, Dispatcher& dispatcher, shell::MessagePanel& messages, config::ConfigImage& image);

  // Builds both blocks from the window's controls; false when a field cannot be encoded
  // (the user has been told), and then nothing is sent.
  std::function<bool()> encodeImage;
  // The cloud upload that starts with every write while AutoSendConfig is checked.
  std::function<void()> cloudUpload;

  void ReadFromDevice();
  void LoadToDevice();

 private:
  void showProgress(int message);

  shell::SessionState& m_session;
  const form::FormModel& m_form;
  const i18n::Language& m_language;
  Link& m_link;
  Dispatcher& m_dispatcher;
  shell::MessagePanel& m_messages;
  config::ConfigImage& m_image;
};

}  // namespace qx::link

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "firmware/FirmwareFile.h"
#include "firmware/FlashProcedure.h"
#include "link/PortSearch.h"
#include "platform/Desktop.h"
#include "shell/Ui.h"

namespace qx::firmware {

// The firmware page: the firmware file (Open_fw and its labels), Program_flash and
// RebootinBoot, the progress bar, what the modem runs, and the questions about resuming and
// flashing again. It starts the flashing procedure and fills its controls and the message
// panel from the procedure's steps and result.
class Flashing {
 public:
  Flashing(const shell::Ui& ui, FlashProcedure& procedure, link::PortSearch& search, platform::FileDialogs& fileDialogs,
           platform::Question& question);
  Flashing(const Flashing&) = delete;
  Flashing& operator=(const Flashing&) = delete;

  // The page's buttons.
  void Open_fwClick();
  void Program_flashClick();
  void RebootinBootClick();
  // The firmware page came to the front: a fresh page, unless a flash runs.
  void TabSheet9Show();

  // Reads and checks a firmware file and makes it the current one (the page shows it).
  // False when it was not taken (the panel says why, as the page does).
  bool OpenFWFileSTM(const std::string& path);
  // The bootloader identified itself.
  void Bootloader_version(std::uint8_t version, std::uint8_t type);
  // The once-a-second duty: a flash that ended unfinished is offered again.
  void secondTick();
  // The remote modem's connection dropped.
  void remoteLinkDropped();
  // The serial link to the modem closed (unplugged, the port gone, a write refused).
  void linkLost();
  // A supported modem answered in its application on the serial link.
  void modemReturned();
  // The modem's firmware version from its status ("5.2026.0001.01"): the page shows what
  // the modem runs.
  void firmwareReported(const std::string& version);
  // The page's texts made outside the caption pass, again in the new language.
  void languageChanged();

  // The file the page shows, ready to be flashed.
  [[nodiscard]] const std::optional<FirmwareFile>& firmware_file() const { return m_file; }

 private:
  void showResult(const FlashResult& result);
  void showVersionCheck(bool runs, const std::string& reported, const std::string& written);
  void showRunning();
  // A flash that ended unfinished: the modem that comes back in its bootloader is offered
  // the file again, with a question.
  void offerToFlashAgain();
  void showProgress(std::uint64_t done, std::uint64_t total);
  void showFile(const FirmwareFile& file);
  [[nodiscard]] bool askResume(const ResumeOffer& offer);

  form::FormModel& m_form;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  FlashProcedure& m_procedure;
  link::PortSearch& m_search;
  platform::FileDialogs& m_fileDialogs;
  platform::Question& m_question;

  std::optional<FirmwareFile> m_file;
  int m_shownPage = -1;
  // The last local flash ended unfinished; the bootloader that identifies itself next is
  // offered the file (on the next second tick, away from the reply being handled).
  bool m_unfinished = false;
  bool m_offerDue = false;
  // The firmware the connected modem reports running; empty while none is known.
  std::string m_running;
};

}  // namespace qx::firmware

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "firmware/FirmwareFile.h"
#include "form/Signal.h"
#include "link/Link.h"
#include "link/PortSearch.h"
#include "link/ReplyRouter.h"
#include "platform/Desktop.h"
#include "shell/SessionState.h"
#include "shell/Ui.h"

namespace qx::firmware {

// How a flash ended, for whoever started it (the command line decides by it).
enum class FlashOutcome {
  Completed,        // the bootloader acknowledged the end of the image (local), or the last block (remote)
  NoFile,           // no firmware file was chosen
  FileIncomplete,   // the file ends before the size its header states
  Abandoned,        // a step or block went unacknowledged (the watchdog)
  ModemInFirmware,  // the modem came back with its own firmware before the flash began
  Busy,             // another operation with the modem was running; nothing was sent
  LinkLost,         // the link went during the image and did not come back before the watchdog
  NoBootloader,     // the modem did not come back in its bootloader after the restart into it
};

// The modem's resume offer from its last status (remote flashing).
struct ResumeOffer {
  bool offered = false;
  std::uint8_t number = 0;
  std::uint32_t offset = 0;
};

// The firmware page and the flashing procedure: the firmware file, the local procedure
// through the bootloader (16, 18, 19, 20..., 21), the remote one in blocks of 209 with its
// resume offer, the watchdog, and what the modem reports after a flash.
class Flashing {
 public:
  Flashing(const shell::Ui& ui, shell::SessionState& session, link::Link& link, link::PortSearch& search,
           platform::FileDialogs& fileDialogs, platform::Question& question);
  Flashing(const Flashing&) = delete;
  Flashing& operator=(const Flashing&) = delete;

  static constexpr std::size_t kLocalBlock = config::qxt402().localFlashBlock;
  static constexpr std::size_t kRemoteBlock = config::qxt402().remoteFlashBlock;
  static constexpr std::uint8_t kLocalWatchdog = 5;
  static constexpr std::uint8_t kRemoteWatchdog = 20;
  // Seconds a flash waits for the bootloader after the restart into it. A bootloader that
  // comes later is not flashed without the user's word.
  static constexpr int kRestartWait = 30;

  // Replies 16-21 and 209; the bootloader's identification comes from the search.
  void registerReplies(link::ReplyRouter& router);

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
  // The once-a-second watchdog.
  void watchdogTick();
  // The remote modem's connection dropped: the watchdog stops (a flash stays requested).
  void remoteLinkDropped();
  // The serial link to the modem closed (unplugged, the port gone, a write refused).
  void linkLost();
  // A supported modem answered in its application on the serial link.
  void modemReturned();
  // The modem's firmware version from its status ("5.2026.0001.01"): the page shows what
  // the modem runs, and after a local flash the first report says whether the new
  // firmware runs.
  void firmwareReported(const std::string& version);
  // The page's texts made outside the caption pass, again in the new language.
  void languageChanged();

  [[nodiscard]] bool flash_requested() const { return m_flashRequested; }
  [[nodiscard]] std::uint8_t flash_watchdog() const { return m_flashWatchdog; }
  [[nodiscard]] std::uint32_t flash_offset() const { return m_flashOffset; }
  [[nodiscard]] const std::optional<FirmwareFile>& firmware_file() const { return m_file; }

  // Whether a flash may begin now (no other operation with the modem runs); none: always.
  std::function<bool()> mayStart;
  // Where the remote procedure finds the modem's resume offer.
  std::function<ResumeOffer()> resumeOffer;
  // Started and ended (or abandoned): the window keeps other commands away meanwhile.
  form::Signal<bool> flashingChanged;
  // Every end of a procedure, with how it ended.
  form::Signal<FlashOutcome> finished;
  // A version check after a flash: whether the modem reports the file's version.
  form::Signal<bool> versionChecked;
  // A step's reply carried an error status: the command's code and the status.
  form::Signal<std::uint8_t, std::uint8_t> stepRefused;

 private:
  // Where a procedure stands, beyond flash_requested: what a lost link or the bootloader's
  // return means depends on it.
  enum class Stage {
    Idle,
    Restarting,    // the restart into the bootloader went out; waiting for it to identify
    Transferring,  // the local steps from 16 on
    Remote,        // blocks of 209 over GPRS
  };

  void setRequested(bool requested);
  void end(FlashOutcome outcome);
  void showRunning();
  // A flash that ended unfinished: the modem that comes back in its bootloader is offered
  // the file again, with a question.
  void offerToFlashAgain();
  void localReply(std::uint8_t code, std::span<const std::uint8_t> d);
  void remoteReply(std::span<const std::uint8_t> d);
  void localBlock(std::uint32_t offset);
  void remoteBlock(std::uint32_t offset);
  void showProgress(std::uint64_t done, std::uint64_t total);
  void showFile(const FirmwareFile& file);
  [[nodiscard]] bool askResume(const ResumeOffer& offer);

  form::FormModel& m_form;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  shell::SessionState& m_session;
  link::Link& m_link;
  link::PortSearch& m_search;
  platform::FileDialogs& m_fileDialogs;
  platform::Question& m_question;

  std::optional<FirmwareFile> m_file;
  bool m_flashRequested = false;
  std::uint8_t m_flashWatchdog = 0;
  std::uint32_t m_flashOffset = 0;
  int m_shownPage = -1;
  Stage m_stage = Stage::Idle;
  int m_restartSeconds = 0;
  // The link closed while the image went: the watchdog says so rather than "no answer".
  bool m_linkLostInImage = false;
  // The last local flash ended unfinished; the bootloader that identifies itself next is
  // offered the file (on the next second tick, away from the reply being handled).
  bool m_unfinished = false;
  bool m_offerDue = false;
  // The firmware the connected modem reports running; empty while none is known.
  std::string m_running;
  // The version a local flash wrote, until the modem's status reports its own.
  std::optional<std::string> m_expectedVersion;
};

}  // namespace qx::firmware

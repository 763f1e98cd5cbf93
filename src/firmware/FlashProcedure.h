#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "config/ModemModel.h"
#include "firmware/FirmwareFile.h"
#include "form/Signal.h"
#include "link/Link.h"
#include "link/ReplyRouter.h"

namespace qx::firmware {

// How a flash ended, for whoever started it (the page says it, the command line decides by it).
enum class FlashOutcome {
  Completed,        // the bootloader acknowledged the end of the image (local), or the last block (remote)
  NoFile,           // no firmware file was chosen
  FileIncomplete,   // the file ends before the size its header states
  Abandoned,        // a step or block went unacknowledged (the watchdog)
  ModemInFirmware,  // the modem came back with its own firmware before the flash began
  Busy,             // another operation with the modem was running; nothing was sent
  LinkLost,         // the link went during the image and did not come back before the watchdog,
                    // or a command could not be sent at all
  NoBootloader,     // the modem did not come back in its bootloader after the restart into it
  Refused,          // a step's reply carried an error status (FlashResult::status, ::code)
};

// Where a flash stands.
enum class FlashStage {
  Idle,
  Restarting,    // the restart into the bootloader went out; waiting for it to identify
  Transferring,  // the local steps from 16 on
  Remote,        // blocks of 209 over GPRS
};

// The modem's resume offer from its last status (remote flashing).
struct ResumeOffer {
  bool offered = false;
  std::uint8_t number = 0;
  std::uint32_t offset = 0;
};

// A step of a running flash: the command that just went out and how far the image is.
struct FlashStep {
  FlashStage stage = FlashStage::Idle;
  std::uint8_t code = 0;    // the command sent; 0 for the restart into the bootloader
  std::uint64_t done = 0;   // bytes of the image (local) or of the file (remote) sent
  std::uint64_t total = 0;  // of as many
};

// How one flash ended: exactly one per start.
struct FlashResult {
  FlashOutcome outcome = FlashOutcome::Completed;
  FlashStage stage = FlashStage::Idle;  // where it stood when it ended
  std::uint8_t code = 0;                // the step's command code (the refused one, or the last sent)
  std::uint8_t status = 0;              // the modem's status byte (Refused), 0 otherwise
  std::uint64_t bytesSent = 0;          // of the image (local) or of the file (remote)
  std::uint64_t total = 0;
  std::string version;         // the version of the file that was flashed
  bool watchdogEnded = false;  // the watchdog ended it (a step unanswered in time)

  [[nodiscard]] bool local() const { return stage == FlashStage::Restarting || stage == FlashStage::Transferring; }
};

// The flashing procedure, in bytes and results: the local one through the bootloader
// (restart into it, 16, 18, 19, 20..., 21), the remote one in blocks of 209 with the
// modem's resume offer, the watchdog on every step, and the check of the version the modem
// reports afterwards. It knows no control; the firmware page fills its controls from the
// steps and the result.
class FlashProcedure {
 public:
  explicit FlashProcedure(link::Link& link);
  FlashProcedure(const FlashProcedure&) = delete;
  FlashProcedure& operator=(const FlashProcedure&) = delete;

  static constexpr std::size_t kLocalBlock = config::qxt402().localFlashBlock;
  static constexpr std::size_t kRemoteBlock = config::qxt402().remoteFlashBlock;
  static constexpr std::uint8_t kLocalWatchdog = 5;
  static constexpr std::uint8_t kRemoteWatchdog = 20;
  // Seconds a flash waits for the bootloader after the restart into it.
  static constexpr int kRestartWait = 30;

  // Replies 16-21 and 209.
  void registerReplies(link::ReplyRouter& router);

  // Flashes a checked file: over the remote link when one is up, otherwise through the
  // bootloader (restarting the modem into it first when it runs its firmware). Ends at
  // once as Busy when another operation holds the modem, NoFile without a file,
  // FileIncomplete when the file does not hold its whole image. A start while a flash runs
  // begins it anew.
  void start(std::optional<FirmwareFile> file);
  // Whether a flash may begin now (none runs, and no other operation holds the modem).
  [[nodiscard]] bool mayBegin() const { return m_running || !mayStart || mayStart(); }

  // The bootloader identified itself: a flash waiting for it (or whose image was cut
  // short) begins its image.
  void bootloaderIdentified();
  // A supported modem answered in its application on the serial link.
  void modemReturned();
  // The serial link to the modem closed.
  void linkLost();
  // The remote modem's connection dropped: the watchdog stops.
  void remoteLinkDropped();
  // The connection the flash runs over is gone for good (a session that served one dialled-in
  // modem): a running flash ends at once as LinkLost.
  void connectionEnded();
  // The once-a-second watchdog.
  void watchdogTick();
  // The firmware version from the modem's status: after a local flash, whether it runs the file's.
  void firmwareReported(const std::string& version);

  [[nodiscard]] bool running() const { return m_running; }
  [[nodiscard]] FlashStage stage() const { return m_stage; }
  [[nodiscard]] std::uint8_t watchdog() const { return m_watchdog; }
  [[nodiscard]] std::uint32_t offset() const { return m_offset; }
  [[nodiscard]] bool remoteLink() const { return remote && remote(); }

  // Whether the modem is reached over the remote link; none: never.
  std::function<bool()> remote;
  // How a local flash reaches the bootloader: whether the modem answers from it now, and the
  // restart (1: into the bootloader, 0: back into its firmware). Without a restart only the
  // remote procedure runs; a local flash ends at once as NoBootloader.
  std::function<bool()> inBootloader;
  std::function<void(std::uint8_t mode)> restart;
  // Whether another operation leaves the modem free; none: always.
  std::function<bool()> mayStart;
  // Where the remote procedure finds the modem's resume offer, and whether it is taken.
  std::function<ResumeOffer()> resumeOffer;
  std::function<bool(const ResumeOffer&)> acceptResume;

  // Started (true) and ended (false): the modem is held meanwhile.
  form::Signal<bool> runningChanged;
  // Every command of the procedure that went out.
  form::Signal<const FlashStep&> step;
  // Every end, with how it ended.
  form::Signal<const FlashResult&> finished;
  // After a local flash, the modem's first status: whether it runs the written version
  // (the version reported, the one written).
  form::Signal<bool, const std::string&, const std::string&> versionChecked;

 private:
  void setRunning(bool running);
  void end(FlashOutcome outcome, std::uint8_t status = 0, bool byWatchdog = false);
  // Sends one command of the procedure (`advance` image bytes with it) and arms the
  // watchdog; false, the procedure ended as LinkLost, when it could not be sent.
  bool send(std::uint8_t code, std::span<const std::uint8_t> data = {}, std::size_t advance = 0);
  void beginImage();
  void localReply(std::uint8_t code, std::span<const std::uint8_t> d);
  void remoteReply(std::span<const std::uint8_t> d);
  void localBlock();
  void remoteBlock();
  [[nodiscard]] std::uint64_t done() const;
  [[nodiscard]] std::uint64_t total() const;

  link::Link& m_link;

  std::optional<FirmwareFile> m_file;
  bool m_running = false;
  FlashStage m_stage = FlashStage::Idle;
  std::uint8_t m_code = 0;  // the last command sent
  std::uint8_t m_watchdog = 0;
  std::uint32_t m_offset = 0;
  int m_restartSeconds = 0;
  // The link closed while the image went: the watchdog says so rather than "no answer".
  bool m_linkLostInImage = false;
  // The local image was given up by the watchdog: the bootloader that still answers it
  // takes it on (a flash of its own, with its own result).
  bool m_lateAnswersTaken = false;
  // The version a local flash wrote, until the modem's status reports its own.
  std::optional<std::string> m_expectedVersion;
};

}  // namespace qx::firmware

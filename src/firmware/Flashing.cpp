/*
 * Ties a firmware page's controls to a flashing procedure: clicks start work, and the procedure
 * answers through callbacks connected once in the constructor. A picked file goes through a check
 * into m_file, which the page shows, the flash uses and a successful flash empties. Two flags
 * carry an interrupted local flash forward: m_unfinished is set when the result arrives,
 * m_offerDue when a bootloader then identifies itself, and the next second tick asks the user.
 * Starting a flash clears both, and so does a modem that answers from its firmware. m_running is
 * kept apart from the file and describes only what the connected modem reports.
 */
#include "firmware/Flashing.h"

#include <algorithm>
#include <filesystem>

#include "link/Commands.h"
#include "link/StatusText.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::firmware {
namespace {

constexpr const char* kPageControl = "RzPageControl1";

// The prefix of a flashing step's error text: the step's command code.
const char* stepPrefix(std::uint8_t code) {
  // The prefix is the command code in hexadecimal, so a refused kCmdImageLength (18) reads "0x12 "
  // before the status text. Every code not listed falls to "0x15 ", so a new step needs its own
  // case here.
  switch (code) {
    case link::kCmdFlashBegin:
      return "0x10 ";
    case link::kCmdImageLength:
      return "0x12 ";
    case link::kCmdImageHeader:
      return "0x13 ";
    case link::kCmdImageBlock:
      return "0x14 ";
    default:
      return "0x15 ";
  }
}

}  // namespace

// The callbacks connected here capture this, so the object has to stay at its address for as long
// as the form and the procedure can call them.
Flashing::Flashing(const shell::Ui& ui, FlashProcedure& procedure, link::PortSearch& search,
                   platform::FileDialogs& fileDialogs, platform::Question& question)
    : m_form(ui.form),
      m_language(ui.language),
      m_messages(ui.messages),
      m_procedure(procedure),
      m_search(search),
      m_fileDialogs(fileDialogs),
      m_question(question) {
  // Open_fw stands for the whole group: a form that has it must have the other two buttons as
  // well.
  if (m_form.has("Open_fw")) {
    m_form.button("Open_fw").clicked.connect([this] { Open_fwClick(); });
    m_form.button("Program_flash").clicked.connect([this] { Program_flashClick(); });
    m_form.button("RebootinBoot").clicked.connect([this] { RebootinBootClick(); });
  }
  if (m_form.has(kPageControl)) {
    m_form.pages(kPageControl).changed.connect([this](const form::Control&) {
      const int page = m_form.pages(kPageControl).activePage();
      // The changed signal may come without a new page. Comparing with m_shownPage keeps
      // TabSheet9Show to real arrivals, as it would otherwise set the progress bar back to 0. The
      // initial -1 matches no page, so the first signal counts as an arrival.
      if (page != m_shownPage) {
        m_shownPage = page;
        if (page == shell::kPageFirmware) {
          TabSheet9Show();
        }
      }
    });
  }
  m_procedure.acceptResume = [this](const ResumeOffer& offer) { return askResume(offer); };
  m_procedure.runningChanged.connect([this](bool running) {
    // Only the start of a run is handled. A new flash makes the earlier unfinished one void, so no
    // question about it can come up meanwhile. The button stays disabled until showResult or a
    // later page refresh enables it.
    if (running) {
      m_unfinished = false;
      m_offerDue = false;
      m_form.button("Program_flash").setEnabled(false);
    }
  });
  m_procedure.step.connect([this](const FlashStep& step) {
    // Only image blocks move the bar, local and remote alike; the other steps would report counts
    // that are not progress through the image.
    if (step.code == link::kCmdImageBlock || step.code == link::kCmdRemoteImageBlock) {
      showProgress(step.done, step.total);
    }
  });
  m_procedure.finished.connect([this](const FlashResult& result) { showResult(result); });
  m_procedure.versionChecked.connect([this](bool runs, const std::string& reported, const std::string& written) {
    showVersionCheck(runs, reported, written);
  });
}

void Flashing::Open_fwClick() {
  const auto path = m_fileDialogs.openFile(m_language.GetMessage(shell::kMessageOpenFirmwareTitle), "*.bin");
  if (path && !path->empty()) {
    OpenFWFileSTM(*path);
  }
}

bool Flashing::OpenFWFileSTM(const std::string& path) {
  // The old file is dropped before the new one is read, so after a refused pick firmware_file() is
  // empty and does not hold the earlier choice.
  m_file.reset();
  const auto& link = m_search.state();
  // The check depends on the connected modem: its device type and the any-hardware setting are
  // taken from the port search at the moment of the pick, and are not looked at again here when
  // flashing starts.
  FirmwareCheck check = readFirmwareFile(path, link.device_type, link.any_hardware_allowed);
  switch (check.problem) {
    case FirmwareProblem::None:
      break;
    case FirmwareProblem::NotReadable:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageFileNotOpened));
      return false;
    case FirmwareProblem::TooLarge:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageFirmwareTooLarge));
      return false;
    case FirmwareProblem::NotFirmware:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageNotFirmware));
      return false;
    case FirmwareProblem::WrongHardware:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageWrongHardware));
      return false;
    case FirmwareProblem::WrongSize: {
      // image_size does not count the header, while the file's byte count does, so kHeaderSize is
      // added before the two are compared in the message. Widening to 64 bits first keeps a very
      // large announced size from wrapping. This case and the CRC case read check.damaged, which
      // must be filled for both.
      const i18n::FormatArg args[] = {static_cast<long long>(kHeaderSize + std::uint64_t{check.damaged->image_size}),
                                      static_cast<long long>(check.damaged->bytes.size())};
      m_messages.MessageShow(m_language.FormatMessageDef(
          shell::kMessageFirmwareWrongSize,
          "The firmware file is damaged: its header announces %d bytes, the file holds %d; it is not written", args));
      return false;
    }
    case FirmwareProblem::WrongCrc: {
      // The order follows the format text: first the checksum worked out from the image, then the
      // one the header states.
      const i18n::FormatArg args[] = {static_cast<long long>(check.actualCrc),
                                      static_cast<long long>(check.damaged->image_crc)};
      m_messages.MessageShow(m_language.FormatMessageDef(
          shell::kMessageFirmwareWrongCrc,
          "The firmware file is damaged: its image has the CRC-32 0x%08X, its header states 0x%08X; it is not written",
          args));
      return false;
    }
  }
  m_file = std::move(check.file);
  showFile(*m_file);
  m_form.button("Program_flash").setEnabled(true);
  m_form.edit("Firmware_name").setText(m_file->path);
  return true;
}

void Flashing::showFile(const FirmwareFile& file) {
  // Lines and labels are paired by position, so the order of names must match that of
  // labelLines(), which may not return more than these five entries.
  const auto lines = file.labelLines();
  const char* names[] = {"FWVer", "FWHARDVER", "FWSize", "FWCRC", "FWbuild"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    m_form.label(names[i]).setCaption(lines[i]);
  }
  m_form.label("BootVer").setVisible(true);
  m_form.progress("Progress_flash").setVisible(true);
}

void Flashing::TabSheet9Show() {
  // A page change during a flash must leave the bar, the labels and the disabled button as the
  // running procedure set them.
  if (m_procedure.running()) {
    return;
  }
  if (m_file) {
    // The chosen file stays chosen: after a flash that did not finish, flashing again
    // needs no new pick.
    showFile(*m_file);
    m_form.edit("Firmware_name").setText(m_file->path);
    m_form.progress("Progress_flash").setPosition(0);
    m_form.button("Program_flash").setEnabled(true);
    return;
  }
  m_form.button("Program_flash").setEnabled(false);
  m_form.edit("Firmware_name").setText("");
  for (const char* name : {"FWSize", "FWCRC", "FWVer", "FWHARDVER", "FWbuild"}) {
    m_form.label(name).setCaption("");
  }
  m_form.progress("Progress_flash").setPosition(0);
  m_form.label("BootVer").setVisible(false);
  m_form.progress("Progress_flash").setVisible(false);
}

void Flashing::Program_flashClick() {
  // The click does not test m_file itself; a missing file has its own outcome, NoFile, with a
  // message in showResult. offerToFlashAgain comes through here too, so both ways of starting
  // behave alike.
  m_procedure.start(m_file);
}

void Flashing::showResult(const FlashResult& result) {
  switch (result.outcome) {
    case FlashOutcome::Completed:
      // Dropping the file makes the test at the end fail, so the button stays disabled and another
      // flash needs a new pick.
      m_file.reset();
      if (result.local()) {
        m_messages.MessageShow(m_language.GetMessage(shell::kMessageFlashingDone));
      } else {
        m_messages.EndProgress(m_language.GetMessage(shell::kMessageRemoteFlashSent));
      }
      break;
    case FlashOutcome::Busy:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageBusy));
      // Busy returns instead of breaking: the refused start says nothing about the flash already
      // under way, so neither m_unfinished nor the button may change.
      return;
    case FlashOutcome::NoFile:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageChooseFirmwareFirst));
      break;
    case FlashOutcome::FileIncomplete:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageFirmwareIncomplete));
      break;
    case FlashOutcome::Refused:
      // The step the modem refused, and its status in words.
      m_messages.MessageShow((result.local() ? std::string(stepPrefix(result.code)) : std::string()) +
                             link::StatusText(m_language, result.status));
      break;
    case FlashOutcome::Abandoned:
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageFlashingNotAcknowledged));
      break;
    case FlashOutcome::LinkLost:
      if (result.local()) {
        m_messages.MessageShow(m_language.GetMessageDef(
            shell::kMessageFlashLinkLost,
            "The connection to the modem was lost during the flash. Connect the modem again: it waits in its "
            "bootloader. Then flash again (the file stays chosen)."));
      } else {
        const i18n::FormatArg args[] = {static_cast<long long>(result.bytesSent), static_cast<long long>(result.total)};
        m_messages.MessageShow(m_language.FormatMessageDef(
            shell::kMessageRemoteFlashLinkLost,
            "The GPRS connection to the modem is gone; the firmware was not sent whole (%d of %d bytes)", args));
      }
      break;
    case FlashOutcome::NoBootloader: {
      const i18n::FormatArg args[] = {static_cast<long long>(FlashProcedure::kRestartWait)};
      m_messages.MessageShow(m_language.FormatMessageDef(
          shell::kMessageBootloaderNotBack,
          "The modem did not come back in its bootloader within %d s. Check its connection: when it appears in "
          "its bootloader, it can be flashed (the file stays chosen).",
          args));
      break;
    }
    // No message is shown for this outcome, but the code after the switch still runs: m_unfinished
    // becomes false and a kept file can be flashed again.
    case FlashOutcome::ModemInFirmware:
      break;
  }
  // The modem left waiting in its bootloader is offered the file again when it identifies.
  m_unfinished =
      result.local() && (result.outcome == FlashOutcome::Abandoned || result.outcome == FlashOutcome::LinkLost ||
                         result.outcome == FlashOutcome::NoBootloader || result.outcome == FlashOutcome::Refused);
  // A flash that did not finish keeps its file, ready to be flashed again.
  if (m_file && result.outcome != FlashOutcome::Completed) {
    m_form.button("Program_flash").setEnabled(true);
  }
}

bool Flashing::askResume(const ResumeOffer& offer) {
  // The four pieces are joined without separators, so the two message texts must bring their own
  // spaces. The answer goes back to the procedure through acceptResume.
  const std::string text = m_language.GetMessage(shell::kMessageResumeFlash1) + std::to_string(offer.number) +
                           m_language.GetMessage(shell::kMessageResumeFlash2) + std::to_string(offer.offset);
  return m_question.askYesNo(m_language.GetMessage(shell::kMessageFirmwareUpdateTitle), text);
}

void Flashing::RebootinBootClick() {
  // A restart in the middle of a flash would break it off, so the procedure is asked first.
  if (!m_procedure.mayBegin()) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageBusy));
    return;
  }
  m_search.ResetDevice(1);
}

void Flashing::Bootloader_version(std::uint8_t version, std::uint8_t /*type*/) {
  m_form.label("BootVer").setCaption(m_search.bootloaderText(version));
  // A modem in its bootloader runs no firmware. Emptying m_running also makes the next
  // firmwareReported count as a change, even when the version is the same as before.
  m_running.clear();
  showRunning();
  // The flag is worked out afresh at each identification, and only noted here: asking at once
  // would open a question while the modem's reply is still being handled.
  m_offerDue = !m_procedure.running() && m_unfinished && m_file.has_value() && !m_procedure.remoteLink();
}

void Flashing::secondTick() {
  offerToFlashAgain();
}

void Flashing::offerToFlashAgain() {
  if (!m_offerDue) {
    return;
  }
  // Cleared before the question, so one identification leads to at most one question, even if
  // ticks go on while it is open.
  m_offerDue = false;
  // Up to a second has passed since the flag was set, so a new flash, a dropped file or a vanished
  // bootloader must still be able to cancel the offer.
  if (!m_unfinished || m_procedure.running() || !m_file || !m_search.state().bootloader_present()) {
    return;
  }
  const i18n::FormatArg args[] = {std::filesystem::path(m_file->path).filename().string()};
  const std::string text = m_language.FormatMessageDef(shell::kMessageFlashWaitingBootloader,
                                                       "The modem is waiting in its bootloader. Flash %s now?", args);
  if (m_question.askYesNo(m_language.GetMessage(shell::kMessageFirmwareUpdateTitle), text)) {
    // The flags need no clearing here: they are reset when the procedure reports that it is
    // running.
    Program_flashClick();
  } else {
    // A no holds until another local flash ends unfinished. The file stays chosen, so the button
    // still works.
    m_unfinished = false;
  }
}

void Flashing::showProgress(std::uint64_t done, std::uint64_t total) {
  // Whole percents, rounded down: 1 of 3 gives 33. A total of 0 counts as finished, which also
  // avoids dividing by zero, and a done beyond the total is held at 100.
  const std::uint64_t percent = total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total);
  m_form.progress("Progress_flash").setPosition(static_cast<int>(percent));
}

void Flashing::linkLost() {
  m_running.clear();
  showRunning();
  // Only the pending question is withdrawn. m_unfinished stays, so the bootloader that identifies
  // itself after reconnecting is offered the file again.
  m_offerDue = false;
}

void Flashing::remoteLinkDropped() {
  m_running.clear();
  showRunning();
}

void Flashing::modemReturned() {
  // The modem runs its firmware: it no longer waits in its bootloader.
  m_unfinished = false;
  m_offerDue = false;
}

void Flashing::showRunning() {
  auto& line = m_form.label("FWRunning");
  if (m_running.empty()) {
    line.setCaption("");
    return;
  }
  // The status's "5.2026.0001.01" is the version and the build, as a file's lines show them.
  const std::size_t dot = m_running.find('.');
  // Only the first dot splits: "5.2026.0001.01" gives version "5" and build "2026.0001.01".
  // Without a dot the whole text is the version and the build is empty.
  const i18n::FormatArg args[] = {m_running.substr(0, dot),
                                  dot == std::string::npos ? std::string() : m_running.substr(dot + 1)};
  line.setCaption(
      m_language.FormatMessageDef(shell::kMessageModemFirmware, "Modem firmware: version %s, build %s", args));
}

void Flashing::languageChanged() {
  // This caption is formatted from m_running, so it can be rebuilt at any time from the stored
  // version.
  showRunning();
}

void Flashing::firmwareReported(const std::string& version) {
  // Status replies can repeat the same version; the label is rebuilt only when it changes.
  if (version != m_running) {
    m_running = version;
    showRunning();
  }
}

void Flashing::showVersionCheck(bool runs, const std::string& reported, const std::string& written) {
  const i18n::FormatArg now[] = {reported};
  const i18n::FormatArg both[] = {reported, written};
  const auto text = runs ? m_language.FormatMessage(shell::kMessageNewFirmwareRuns, now)
                         : m_language.FormatMessage(shell::kMessageOldFirmwareReported, both);
  // These messages have no default text, so when formatting fails the bare reported version is
  // shown instead.
  m_messages.MessageShow(text.ok ? text.text : reported);
}

}  // namespace qx::firmware

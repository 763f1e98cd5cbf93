#include "firmware/Flashing.h"

#include <algorithm>
#include <filesystem>

#include "link/Commands.h"
#include "link/StatusText.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::firmware {
namespace {

constexpr std::uint8_t kStatusOk = 0;
constexpr const char* kPageControl = "RzPageControl1";

// The prefix of a flashing step's error text: the step's command code.
const char* stepPrefix(std::uint8_t code) {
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

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  }
}

void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// A block command: offset, count, bytes.
std::vector<std::uint8_t> blockMessage(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + 6);
  put32(out, offset);
  put16(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

}  // namespace

Flashing::Flashing(const shell::Ui& ui, shell::SessionState& session, link::Link& link, link::PortSearch& search,
                   platform::FileDialogs& fileDialogs, platform::Question& question)
    : m_form(ui.form),
      m_language(ui.language),
      m_messages(ui.messages),
      m_session(session),
      m_link(link),
      m_search(search),
      m_fileDialogs(fileDialogs),
      m_question(question) {
  if (m_form.has("Open_fw")) {
    m_form.button("Open_fw").clicked.connect([this] { Open_fwClick(); });
    m_form.button("Program_flash").clicked.connect([this] { Program_flashClick(); });
    m_form.button("RebootinBoot").clicked.connect([this] { RebootinBootClick(); });
  }
  if (m_form.has(kPageControl)) {
    m_form.pages(kPageControl).changed.connect([this](const form::Control&) {
      const int page = m_form.pages(kPageControl).activePage();
      if (page != m_shownPage) {
        m_shownPage = page;
        if (page == shell::kPageFirmware) {
          TabSheet9Show();
        }
      }
    });
  }
}

void Flashing::registerReplies(link::ReplyRouter& router) {
  for (const std::uint8_t code :
       {link::kCmdFlashBegin, link::kCmdImageLength, link::kCmdImageHeader, link::kCmdImageBlock, link::kCmdImageEnd}) {
    router.route(code, [this, code](std::span<const std::uint8_t> d) { localReply(code, d); });
  }
  router.route(link::kCmdRemoteImageBlock, [this](std::span<const std::uint8_t> d) { remoteReply(d); });
}

void Flashing::Open_fwClick() {
  const auto path = m_fileDialogs.openFile(m_language.GetMessage(shell::kMessageOpenFirmwareTitle), "*.bin");
  if (path && !path->empty()) {
    OpenFWFileSTM(*path);
  }
}

bool Flashing::OpenFWFileSTM(const std::string& path) {
  m_file.reset();
  const auto& link = m_search.state();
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
      const i18n::FormatArg args[] = {static_cast<long long>(kHeaderSize + std::uint64_t{check.damaged->image_size}),
                                      static_cast<long long>(check.damaged->bytes.size())};
      m_messages.MessageShow(m_language.FormatMessageDef(
          shell::kMessageFirmwareWrongSize,
          "The firmware file is damaged: its header announces %d bytes, the file holds %d; it is not written", args));
      return false;
    }
    case FirmwareProblem::WrongCrc: {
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
  m_flashOffset = 0;
  m_form.button("Program_flash").setEnabled(true);
  m_form.edit("Firmware_name").setText(m_file->path);
  return true;
}

void Flashing::showFile(const FirmwareFile& file) {
  const auto lines = file.labelLines();
  const char* names[] = {"FWVer", "FWHARDVER", "FWSize", "FWCRC", "FWbuild"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    m_form.label(names[i]).setCaption(lines[i]);
  }
  m_form.label("BootVer").setVisible(true);
  m_form.progress("Progress_flash").setVisible(true);
}

void Flashing::TabSheet9Show() {
  if (m_flashRequested) {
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

void Flashing::setRequested(bool requested) {
  if (m_flashRequested == requested) {
    return;
  }
  m_flashRequested = requested;
  flashingChanged.fire(requested);
}

void Flashing::end(FlashOutcome outcome) {
  const bool local = m_stage == Stage::Restarting || m_stage == Stage::Transferring;
  m_unfinished = local && (outcome == FlashOutcome::Abandoned || outcome == FlashOutcome::LinkLost ||
                           outcome == FlashOutcome::NoBootloader);
  m_stage = Stage::Idle;
  m_restartSeconds = 0;
  m_linkLostInImage = false;
  m_flashWatchdog = 0;
  setRequested(false);
  // A flash that did not finish keeps its file, ready to be flashed again.
  if (m_file && outcome != FlashOutcome::Completed) {
    m_form.button("Program_flash").setEnabled(true);
  }
  finished.fire(outcome);
}

void Flashing::Program_flashClick() {
  if (!m_flashRequested && mayStart && !mayStart()) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageBusy));
    finished.fire(FlashOutcome::Busy);
    return;
  }
  setRequested(true);
  m_unfinished = false;
  m_offerDue = false;
  m_linkLostInImage = false;
  m_form.button("Program_flash").setEnabled(false);
  if (!m_file) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageChooseFirmwareFirst));
    end(FlashOutcome::NoFile);
    return;
  }
  // What cannot be sent whole is not begun: the modem keeps what it runs.
  if (!m_file->complete()) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageFirmwareIncomplete));
    end(FlashOutcome::FileIncomplete);
    return;
  }
  if (!m_link.remoteMode()) {
    if (m_search.state().bootloader_present()) {
      // 16 begins the image anew in the bootloader: the transfer starts at its first byte,
      // also when a flash that lost the modem on the way resumes here.
      m_flashOffset = 0;
      m_stage = Stage::Transferring;
      m_link.SendCommand(link::kCmdFlashBegin);
      m_flashWatchdog = kLocalWatchdog;
    } else {
      // The procedure goes on when the bootloader identifies itself, if it does so soon.
      m_stage = Stage::Restarting;
      m_restartSeconds = 0;
      m_search.ResetDevice(1);
    }
    return;
  }
  m_stage = Stage::Remote;
  std::uint32_t start = 0;
  const ResumeOffer offer = resumeOffer ? resumeOffer() : ResumeOffer{};
  if (offer.offered && askResume(offer)) {
    start = offer.offset;
  }
  m_flashOffset = start;
  remoteBlock(start);
}

bool Flashing::askResume(const ResumeOffer& offer) {
  const std::string text = m_language.GetMessage(shell::kMessageResumeFlash1) + std::to_string(offer.number) +
                           m_language.GetMessage(shell::kMessageResumeFlash2) + std::to_string(offer.offset);
  return m_question.askYesNo(m_language.GetMessage(shell::kMessageFirmwareUpdateTitle), text);
}

void Flashing::RebootinBootClick() {
  if (mayStart && !mayStart()) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageBusy));
    return;
  }
  m_search.ResetDevice(1);
}

void Flashing::Bootloader_version(std::uint8_t version, std::uint8_t /*type*/) {
  m_form.label("BootVer").setCaption(m_search.bootloaderText(version));
  m_running.clear();
  showRunning();
  if (m_flashRequested) {
    // The flash the user started a moment ago (or whose image was cut short and the
    // watchdog still waits for): it goes on.
    Program_flashClick();
    return;
  }
  m_offerDue = m_unfinished && m_file.has_value() && !m_link.remoteMode();
}

void Flashing::offerToFlashAgain() {
  if (!m_offerDue) {
    return;
  }
  m_offerDue = false;
  if (!m_unfinished || m_flashRequested || !m_file || !m_search.state().bootloader_present()) {
    return;
  }
  const i18n::FormatArg args[] = {std::filesystem::path(m_file->path).filename().string()};
  const std::string text = m_language.FormatMessageDef(shell::kMessageFlashWaitingBootloader,
                                                       "The modem is waiting in its bootloader. Flash %s now?", args);
  if (m_question.askYesNo(m_language.GetMessage(shell::kMessageFirmwareUpdateTitle), text)) {
    Program_flashClick();
  } else {
    m_unfinished = false;
  }
}

void Flashing::localReply(std::uint8_t code, std::span<const std::uint8_t> d) {
  if (d[0] != kStatusOk) {
    m_messages.MessageShow(stepPrefix(code) + link::StatusText(m_language, d[0]));
    stepRefused.fire(code, d[0]);
    return;
  }
  // The bootloader's acknowledgements are acted on even after the watchdog gave up: the
  // transfer it still answers goes on.
  switch (code) {
    case link::kCmdFlashBegin: {
      std::vector<std::uint8_t> length;
      put32(length, static_cast<std::uint32_t>(std::uint64_t{m_file ? m_file->image_size : 0} + kHeaderSize));
      m_link.SendCommand(link::kCmdImageLength, length);
      m_flashWatchdog = kLocalWatchdog;
      break;
    }
    case link::kCmdImageLength: {
      if (!m_file) {
        return;
      }
      std::vector<std::uint8_t> header = {0x00, 0x02};
      const auto h = m_file->header();
      header.insert(header.end(), h.begin(), h.end());
      m_link.SendCommand(link::kCmdImageHeader, header);
      m_flashWatchdog = kLocalWatchdog;
      break;
    }
    case link::kCmdImageHeader:
    case link::kCmdImageBlock:
      if (m_file && m_flashOffset < m_file->image_size) {
        localBlock(m_flashOffset);
      } else if (m_file) {
        m_link.SendCommand(link::kCmdImageEnd);
        m_flashWatchdog = kLocalWatchdog;
      }
      break;
    case link::kCmdImageEnd:
      if (m_file) {
        m_expectedVersion = m_file->versionText();
      }
      m_file.reset();
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageFlashingDone));
      end(FlashOutcome::Completed);
      m_search.ResetDevice(0);
      break;
    default:
      break;
  }
}

void Flashing::localBlock(std::uint32_t offset) {
  if (!m_file) {
    return;
  }
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(kLocalBlock, std::uint64_t{m_file->image_size} - offset));
  const auto bytes = m_file->slice(std::uint64_t{offset} + kHeaderSize, wanted);
  if (bytes.empty()) {
    // The file ends before its stated size: no empty block, and never the end command.
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageFirmwareIncomplete));
    end(FlashOutcome::FileIncomplete);
    return;
  }
  m_link.SendCommand(link::kCmdImageBlock, blockMessage(offset, bytes));
  m_flashOffset += static_cast<std::uint32_t>(bytes.size());
  showProgress(m_flashOffset, m_file->image_size);
  m_flashWatchdog = kLocalWatchdog;
}

void Flashing::remoteBlock(std::uint32_t offset) {
  if (!m_file) {
    m_messages.MessageShow(m_language.GetMessage(shell::kMessageChooseFirmwareFirst));
    end(FlashOutcome::NoFile);
    return;
  }
  const std::uint64_t total = std::uint64_t{m_file->image_size} + kHeaderSize;
  if (offset < total) {
    const auto bytes =
        m_file->slice(offset, static_cast<std::size_t>(std::min<std::uint64_t>(kRemoteBlock, total - offset)));
    if (bytes.empty()) {
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageFirmwareIncomplete));
      end(FlashOutcome::FileIncomplete);
      return;
    }
    m_link.SendCommand(link::kCmdRemoteImageBlock, blockMessage(offset, bytes));
    m_flashOffset += static_cast<std::uint32_t>(bytes.size());
    showProgress(m_flashOffset, total);
    m_flashWatchdog = kRemoteWatchdog;
    return;
  }
  m_file.reset();
  m_messages.EndProgress(m_language.GetMessage(shell::kMessageRemoteFlashSent));
  end(FlashOutcome::Completed);
}

void Flashing::showProgress(std::uint64_t done, std::uint64_t total) {
  const std::uint64_t percent = total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total);
  m_form.progress("Progress_flash").setPosition(static_cast<int>(percent));
}

void Flashing::remoteReply(std::span<const std::uint8_t> d) {
  if (d[0] != kStatusOk) {
    m_messages.MessageShow(link::StatusText(m_language, d[0]));
    stepRefused.fire(link::kCmdRemoteImageBlock, d[0]);
  } else if (m_flashRequested) {
    remoteBlock(m_flashOffset);
  }
}

void Flashing::watchdogTick() {
  if (m_flashRequested && m_stage == Stage::Restarting && ++m_restartSeconds >= kRestartWait) {
    const i18n::FormatArg args[] = {static_cast<long long>(kRestartWait)};
    m_messages.MessageShow(m_language.FormatMessageDef(
        shell::kMessageBootloaderNotBack,
        "The modem did not come back in its bootloader within %d s. Check its connection: when it appears in "
        "its bootloader, it can be flashed (the file stays chosen).",
        args));
    end(FlashOutcome::NoBootloader);
  }
  if (m_flashWatchdog != 0 && m_flashRequested && --m_flashWatchdog == 0) {
    if (m_linkLostInImage) {
      m_messages.MessageShow(m_language.GetMessageDef(
          shell::kMessageFlashLinkLost,
          "The connection to the modem was lost during the flash. Connect the modem again: it waits in its "
          "bootloader. Then flash again (the file stays chosen)."));
      end(FlashOutcome::LinkLost);
    } else {
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageFlashingNotAcknowledged));
      end(FlashOutcome::Abandoned);
    }
  }
  offerToFlashAgain();
}

void Flashing::linkLost() {
  m_running.clear();
  showRunning();
  m_offerDue = false;
  // The restart into the bootloader takes the port away by itself; only a loss while the
  // image goes is one.
  if (m_flashRequested && m_stage == Stage::Transferring) {
    m_linkLostInImage = true;
  }
}

void Flashing::remoteLinkDropped() {
  m_flashWatchdog = 0;
  m_running.clear();
  showRunning();
}

void Flashing::modemReturned() {
  // The modem runs its firmware: it no longer waits in its bootloader.
  m_unfinished = false;
  m_offerDue = false;
  if (!m_flashRequested) {
    return;
  }
  // The modem came back in its own firmware before the bootloader took over: nothing
  // was flashed; the file stays chosen for another try.
  end(FlashOutcome::ModemInFirmware);
}

void Flashing::showRunning() {
  auto& line = m_form.label("FWRunning");
  if (m_running.empty()) {
    line.setCaption("");
    return;
  }
  // The status's "5.2026.0001.01" is the version and the build, as a file's lines show them.
  const std::size_t dot = m_running.find('.');
  const i18n::FormatArg args[] = {m_running.substr(0, dot),
                                  dot == std::string::npos ? std::string() : m_running.substr(dot + 1)};
  line.setCaption(
      m_language.FormatMessageDef(shell::kMessageModemFirmware, "Modem firmware: version %s, build %s", args));
}

void Flashing::languageChanged() {
  showRunning();
}

void Flashing::firmwareReported(const std::string& version) {
  if (version != m_running) {
    m_running = version;
    showRunning();
  }
  if (!m_expectedVersion) {
    return;
  }
  const std::string expected = *m_expectedVersion;
  m_expectedVersion.reset();
  const bool runs = version == expected;
  const i18n::FormatArg now[] = {version};
  const i18n::FormatArg both[] = {version, expected};
  const auto text = runs ? m_language.FormatMessage(shell::kMessageNewFirmwareRuns, now)
                         : m_language.FormatMessage(shell::kMessageOldFirmwareReported, both);
  m_messages.MessageShow(text.ok ? text.text : version);
  versionChecked.fire(runs);
}

}  // namespace qx::firmware

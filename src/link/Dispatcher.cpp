#include "link/Dispatcher.h"

#include <algorithm>
#include <cstdio>

#include "link/StatusText.h"
#include "shell/ShellControls.h"

namespace qx::link {
namespace {

constexpr std::uint8_t kStatusOk = 0;
constexpr std::uint8_t kStatusPassword = 4;
constexpr std::uint8_t kStatusNothingToDo = 5;
constexpr std::uint8_t kStatusQuiet = 254;
constexpr std::uint8_t kModeBootloader = 0;
constexpr std::uint8_t kModeApplication = 1;

std::uint16_t u16At(std::span<const std::uint8_t> d, std::size_t offset) {
  const auto byte = [&d](std::size_t i) { return i < d.size() ? d[i] : std::uint8_t{0}; };
  return static_cast<std::uint16_t>(byte(offset) | (byte(offset + 1) << 8));
}

const char* flashingPrefix(std::uint8_t code) {
  switch (code) {
    case kCmdFlashBegin: return "0x10 ";
    case kCmdImageLength: return "0x12 ";
    case kCmdImageHeader: return "0x13 ";
    case kCmdImageBlock: return "0x14 ";
    default: return "0x15 ";
  }
}

}  // namespace

Dispatcher::Dispatcher(shell::SessionState& session, form::FormModel& form, const i18n::Language& language, const shell::Settings& settings,
                       Link& link, shell::MessagePanel& messages, PortSearch& search, WindowActions& window,
                       monitor::StatusMonitor& monitor, monitor::DiagnosticLog& log, config::ConfigImage& image,
                       platform::Question& dialogs)
    : m_session(session),
      m_form(form),
      m_language(language),
      m_settings(settings),
      m_link(link),
      m_messages(messages),
      m_search(search),
      m_window(window),
      m_monitor(monitor),
      m_log(log),
      m_image(image),
      m_dialogs(dialogs) {}

std::vector<std::uint8_t> Dispatcher::writeMessage(std::uint8_t index, const config::Block& block) {
  std::vector<std::uint8_t> message;
  message.reserve(3 + block.size());
  message.push_back(index);
  message.push_back(static_cast<std::uint8_t>(config::kBlockSize & 0xFF));
  message.push_back(static_cast<std::uint8_t>(config::kBlockSize >> 8));
  message.insert(message.end(), block.begin(), block.end());
  return message;
}

void Dispatcher::beginWrite(const config::ConfigImage& blocks) {
  m_writing = blocks;
  m_link.SendCommand(kCmdWriteBlock, writeMessage(0, blocks.block1));
}

void Dispatcher::Read_Data(const FrameView& frame) {
  const auto d = frame.data;
  const std::uint8_t code = frame.code;
  switch (code) {
    case kCmdIdentify:
      identification(d);
      return;
    case 1: case 2: case 3: case 5: case 35: case 36: case 38: case 81: case 160: case 208:
      return;
    default:
      break;
  }
  const bool known = code == kCmdRestart || (code >= kCmdFlashBegin && code <= kCmdImageEnd && code != 17) ||
                     code == kCmdReadBlock || code == kCmdWriteBlock || code == kCmdStatus ||
                     code == kCmdPassword || code == kCmdLog || code == kCmdTransparent ||
                     code == kCmdRemoteImageBlock || code == kCmdError;
  if (!known) {
    unknownReply(code);
    return;
  }
  // Every other reply starts with its status (the log reply with its count).
  if (d.empty()) {
    return;
  }
  const std::uint8_t status = d[0];
  switch (code) {
    case kCmdRestart:
      if (status == kStatusOk) {
        showMessage(26);
      }
      break;
    case kCmdReadBlock:
      readReply(d);
      break;
    case kCmdWriteBlock:
      writeReply(d);
      break;
    case kCmdStatus:
      statusReply(d);
      break;
    case kCmdPassword:
      GetPassword(status == kStatusOk ? '1' : '0');
      break;
    case kCmdLog: {
      const std::size_t count = std::min<std::size_t>(status, d.size() - 1);
      for (std::size_t i = 1; i <= count; ++i) {
        m_log.Log_decode(d[i]);
      }
      break;
    }
    case kCmdTransparent:
      showMessage(status == kStatusOk ? 32 : 27);
      break;
    case kCmdRemoteImageBlock:
      if (status != kStatusOk) {
        show(StatusText(m_language, status));
      } else if (m_session.flash_requested && flashing.remoteStep) {
        flashing.remoteStep();
      }
      break;
    case kCmdError:
      if (status != kStatusQuiet) {
        show(StatusText(m_language, status));
      }
      break;
    default:
      flashingReply(code, d);
      break;
  }
}

void Dispatcher::identification(std::span<const std::uint8_t> d) {
  // Mode, bootloader version and device type: a shorter reply identifies nothing.
  if (d.size() < 5) {
    return;
  }
  const std::uint8_t mode = d[0];
  const std::uint8_t version = d[1];
  const std::uint8_t type = d[4];
  if (mode == kModeBootloader) {
    if (flashing.Bootloader_version) {
      flashing.Bootloader_version(version, type);
    } else {
      m_session.search_active = false;
      m_session.ident_pending = false;
      m_session.bootloader_present = true;
      char text[48];
      std::snprintf(text, sizeof text, "Bootloader version: v%d.%d", version >> 4, version & 0x0F);
      m_search.setCaptionText(m_session.port_name + ": " + text);
      m_window.SelectPage(shell::kPageFirmware);
    }
    m_session.device_type = type;
    m_form.picture("MImage9").setEnabled(true);
  } else if (mode == kModeApplication) {
    m_session.device_type = type;
    if (m_search.TypeConnectedDevice(static_cast<std::uint8_t>(type & 0x0F))) {
      m_session.device_connected = true;
      m_window.SelectPage(shell::kPageMonitor);
    } else {
      m_search.ClosePortConnection();
      m_search.SelectNextPort();
    }
  }
}

void Dispatcher::flashingReply(std::uint8_t code, std::span<const std::uint8_t> d) {
  const std::uint8_t status = d[0];
  if (status != kStatusOk) {
    show(flashingPrefix(code) + StatusText(m_language, status));
    return;
  }
  if (code == kCmdImageEnd) {
    if (flashing.closeFirmwareFile) {
      flashing.closeFirmwareFile();
    }
    m_session.flash_requested = false;
    m_session.flash_watchdog = 0;
    showMessage(9);
    m_search.ResetDevice(0);
    return;
  }
  if (flashing.localStep) {
    flashing.localStep(code);
  }
}

void Dispatcher::copyBlock(std::span<const std::uint8_t> d, config::Block& block) {
  std::size_t length = u16At(d, 2);
  if (length > config::kBlockSize) {
    showMessage(5);
    length = config::kBlockSize;
  }
  const std::size_t held = d.size() > 4 ? d.size() - 4 : 0;
  length = std::min(length, held);
  std::copy_n(d.begin() + 4, length, block.begin());
}

void Dispatcher::readReply(std::span<const std::uint8_t> d) {
  const std::uint8_t status = d[0];
  if (status == kStatusOk) {
    showMessage(6);
    const int index = d.size() > 1 ? d[1] : -1;
    if (index == 0) {
      copyBlock(d, m_image.block1);
      if (decoders.Read_config) {
        decoders.Read_config();
      }
      m_link.SendCommand(kCmdReadBlock, {1});
    } else if (index == 1) {
      copyBlock(d, m_image.block2);
      if (decoders.Read_config2) {
        decoders.Read_config2();
      }
      m_messages.EndProgress(m_language.GetMessage(6));
      m_session.modbus_table_known = true;
    } else {
      // The read stops here: its wait ends with the reason.
      m_messages.EndProgress(m_language.GetMessage(13));
    }
    m_window.SelectPage(shell::kPageSettings);
  } else if (status == kStatusPassword) {
    GetPassword('?');
  } else if (status == kStatusNothingToDo) {
    m_messages.EndProgress(m_language.GetMessage(6));
  } else {
    endWithError(status);
  }
}

void Dispatcher::writeReply(std::span<const std::uint8_t> d) {
  const std::uint8_t status = d[0];
  if (status == kStatusOk) {
    const int index = d.size() > 1 ? d[1] : -1;
    if (index == 0 && m_writing) {
      m_link.SendCommand(kCmdWriteBlock, writeMessage(1, m_writing->block2));
    } else if (index == 1) {
      m_writing.reset();
      m_messages.EndProgress(m_language.GetMessage(7));
      m_session.modbus_table_known = true;
    }
  } else if (status == kStatusPassword) {
    GetPassword('?');
  } else if (status == kStatusNothingToDo) {
    m_messages.EndProgress(m_language.GetMessage(7));
  } else {
    endWithError(status);
  }
}

void Dispatcher::endWithError(std::uint8_t status) {
  // Nothing carries a refused read or write on: its wait ends with the modem's reason, so
  // that a time-out message claiming no answer does not replace it a moment later.
  m_messages.EndProgress(StatusText(m_language, status));
}

void Dispatcher::statusReply(std::span<const std::uint8_t> d) {
  if (d[0] != kStatusOk) {
    return;
  }
  std::size_t length = std::min<std::size_t>(u16At(d, 1), monitor::kStatusRecordSize);
  const std::size_t held = d.size() > 3 ? d.size() - 3 : 0;
  length = std::min(length, held);
  m_monitor.store(d.subspan(3, length));
  m_monitor.Refresh_Data();
}

void Dispatcher::unknownReply(std::uint8_t code) {
  const i18n::FormatArg args[] = {static_cast<long long>(code)};
  const auto text = m_language.FormatMessage(16, args);
  if (text.ok) {
    show(text.text);
  } else {
    m_dialogs.showError(text.error);
  }
}

void Dispatcher::GetPassword(char kind) {
  if (kind == '0') {
    const bool stored = m_storedPasswordPending;
    m_storedPasswordPending = false;
    if (stored) {
      // A stored password the modem refused is not tried again: the next request asks.
      // The read or write that asked for it is over, so its wait ends here rather than
      // in a time-out message that would hide the refusal.
      m_refusedStoredPasswords.insert(m_storedPasswordSent);
      m_messages.EndProgress(m_language.GetMessage(22));
      return;
    }
    showMessage(22);
    return;
  }
  if (kind == '1') {
    m_storedPasswordPending = false;
    showMessage(23);
    m_window.RepeatUserOperation();
    return;
  }
  const std::string imei = m_monitor.status_record().imei();
  const auto stored =
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_settings.ReadStoredPassword(imei)) & 0xFFFFU);
  const std::pair<std::string, std::uint16_t> candidate{imei, stored};
  if (stored != 0 && m_refusedStoredPasswords.count(candidate) == 0) {
    m_storedPasswordPending = true;
    m_storedPasswordSent = candidate;
    m_link.SendCommand(kCmdPassword,
                       {static_cast<std::uint8_t>(stored & 0xFFU), static_cast<std::uint8_t>(stored >> 8)});
    return;
  }
  m_storedPasswordPending = false;
  m_messages.showPasswordPage();
}

void Dispatcher::pollTick() {
  if (!m_session.device_connected) {
    return;
  }
  if (m_session.poll_countdown != 0) {
    --m_session.poll_countdown;
  }
  if (m_session.poll_countdown != 0) {
    return;
  }
  if (m_session.remote_mode && (m_session.remote_operation_pending || m_session.flash_requested)) {
    return;
  }
  m_link.SendCommand(kCmdLog, {1});
  m_link.SendCommand(kCmdStatus, {0});
  m_session.poll_countdown = m_session.remote_mode ? kRemotePollTicks : kPollTicks;
}

}  // namespace qx::link

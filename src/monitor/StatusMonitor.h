#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "config/ConfigImage.h"
#include "config/ModemModel.h"
#include "form/FormModel.h"
#include "i18n/Format.h"
#include "monitor/StatusHistory.h"
#include "monitor/StatusRecord.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "shell/SessionState.h"

namespace qx::monitor {

// The units of the operating time, each written after its number and a space.
struct TimeUnits {
  std::string years = "y";
  std::string months = "m";
  std::string days = "d";
  std::string hours = "h";
  std::string minutes = "min";
  std::string seconds = "sec";
};

// The operating-time text after its caption: "1 d 1 h 1 min 1 sec" for 90061 seconds; each
// unit but the seconds only when it is not 0.
std::string operatingTimeText(std::uint32_t seconds, const TimeUnits& units = {});
// One ModBus value record as the "Value" column shows it; nullopt when the record's type
// is "not shown" (the cell keeps its text).
std::optional<std::string> modbusValueText(std::span<const std::uint8_t, status::kModbusValueSize> record);

// The status page: redraws every label, the signal meter and the ModBus value grid from
// the last status reply, and keeps a short history of it for the trend plots.
class StatusMonitor {
 public:
  StatusMonitor(form::FormModel& form, const shell::SessionState& session, const config::ConfigImage& image,
                const platform::Clock& clock, platform::Clipboard& clipboard, platform::Question& dialogs,
                const config::ModemModel& model);

  // Whether block 2 of the image is the modem's own (read from or written to it on this
  // link): only then are the ModBus values labelled from it.
  std::function<bool()> modbusTableKnown;

  // The data of an accepted status reply: at most 512 bytes over the start of the record.
  void store(std::span<const std::uint8_t> data);
  void Refresh_Data();
  // The caption pass gave the page new texts: the labels of the last status shown are
  // written again in them, with the words of the value grid; nothing before a first status.
  void languageChanged();
  // The modem's status reply (34): status, u16 length, the record. An error status
  // leaves the page as it is; the record is taken by its length, within what the frame holds.
  void statusReply(std::span<const std::uint8_t> d);
  void CopyIMEIClick();
  // The connection ended: the value grid shows only its row numbers again.
  void clearModbusValues();

  [[nodiscard]] const StatusRecord& status_record() const { return m_record; }
  [[nodiscard]] StatusHistory& history() { return m_history; }
  [[nodiscard]] const StatusHistory& history() const { return m_history; }

 private:
  [[nodiscard]] const std::string& caption(int index) const;
  void setLabel(const char* name, std::string text);
  // Fills a caption used as a format; a format that does not fit its arguments is reported
  // (once per text) and the label keeps its text.
  bool formatInto(const char* name, const std::string& format, std::span<const i18n::FormatArg> args,
                  const std::string& suffix = {});
  void refreshInput(int number);
  void refreshLabels();
  void refreshModbusGrid();
  [[nodiscard]] std::string deviceTypeText(std::uint8_t type) const;
  // The relevance column of a ModBus entry (0-based) from the record's flags.
  [[nodiscard]] std::string relevanceText(int entry) const;

  form::FormModel& m_form;
  const shell::SessionState& m_session;
  const config::ConfigImage& m_image;
  const config::ModemModel& m_model;
  const platform::Clock& m_clock;
  platform::Clipboard& m_clipboard;
  platform::Question& m_dialogs;
  StatusRecord m_record;
  StatusHistory m_history;
  std::string m_lastFormatError;
  bool m_shown = false;  // a status has been shown on the page
};

}  // namespace qx::monitor

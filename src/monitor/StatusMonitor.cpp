/*
 * Draws the modem's status on the page and records it for the plots. An accepted reply is copied
 * into m_record, from which Refresh_Data writes the labels, the signal meter and the ModBus grid
 * before it adds a sample to the history. The words come from the session's captions, some of them
 * used as format strings, and the grid's ID and register columns from the configuration image. A
 * language change redraws from the same record without adding a sample.
 */
#include "monitor/StatusMonitor.h"

#include "config/BlockLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/Cp1251.h"
#include "base/LittleEndian.h"
#include "link/PortSearch.h"
#include "monitor/MonitorControls.h"

namespace qx::monitor {
namespace {

// snprintf returns the length the full text would have had, so it is capped at the 95 characters
// the buffer can hold; a negative result gives an empty text.
template <class... Args>
std::string printf(const char* format, Args... args) {
  char buffer[96];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return n < 0 ? std::string()
               : std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Calendar date of a count of days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its counted year.
  // 1970-01-01 becomes day 719468.
  days += 719468;
  // An era is 400 years or 146097 days; the adjustment makes the division round down for negative
  // days too.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. For 1970-01-01 the day of the era is 135080,
  // which gives year 369 of era 4 and day 306 of that year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0: day 306 gives month 10, which is January. January and February
  // belong to the next calendar year, hence 369 + 1600 + 1 = 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// Above 31 the modem does not know its signal (99 from the GSM module): the meter and the
// plot show nothing rather than a full signal.
int signalMeter(std::uint8_t csq) {
  return csq <= 31 ? csq : 0;
}

constexpr std::size_t kModbusEnabledOffset = config::layout::kModbusSwitch;
constexpr std::size_t kModbusEntryOffset = config::layout::kModbusEntriesOffset;
constexpr std::size_t kModbusEntrySize = config::layout::kModbusEntrySize;

}  // namespace

std::string operatingTimeText(std::uint32_t seconds, const TimeUnits& units) {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  // The duration is read as a date after 1970-01-01 and the difference taken, so months have their
  // calendar lengths: 31 days show as one month, 59 days as two. For 90061 seconds the date is 2
  // January, one day on, and 3661 seconds remain.
  civilFromDays(seconds / 86400, year, month, day);
  const unsigned inDay = seconds % 86400;
  std::string text;
  const auto part = [&text](std::int64_t value, const std::string& unit) {
    if (value > 0) {
      text += std::to_string(value) + " " + unit + " ";
    }
  };
  part(year - 1970, units.years);
  part(static_cast<std::int64_t>(month) - 1, units.months);
  part(static_cast<std::int64_t>(day) - 1, units.days);
  part(inDay / 3600, units.hours);
  part(inDay / 60 % 60, units.minutes);
  // Written even when 0, so that the text is not empty for a modem that has just started.
  text += std::to_string(inDay % 60) + " " + units.seconds;
  return text;
}

std::optional<std::string> modbusValueText(std::span<const std::uint8_t, status::kModbusValueSize> record) {
  const std::uint8_t flags = record[0];
  // Bits 0 and 1 of the flags give the width, where 2 means 16 bits and the rest are read as 32;
  // bits 2 and 3 give the kind. The bytes FF FF show as -1 with flags 0x02 and as 65535 with flags
  // 0x06.
  const bool sixteenBits = (flags & 0x03) == 2;
  const std::uint32_t raw = sixteenBits ? base::le16(record, 1) : base::le32(record, 1);
  switch ((flags >> 2) & 0x03) {
    case 0:
      return sixteenBits ? std::to_string(static_cast<std::int16_t>(raw))
                         : std::to_string(static_cast<std::int32_t>(raw));
    case 1:
      return std::to_string(raw);
    case 2: {
      // A float takes all four bytes, whatever the width bits say.
      const std::uint32_t bits = base::le32(record, 1);
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return printf("%f", static_cast<double>(value));
    }
    default:
      return std::nullopt;
  }
}

StatusMonitor::StatusMonitor(form::FormModel& form, const shell::SessionState& session,
                             const config::ConfigImage& image, const platform::Clock& clock,
                             platform::Clipboard& clipboard, platform::Question& dialogs,
                             const config::ModemModel& model)
    : m_form(form),
      m_session(session),
      m_image(image),
      m_model(model),
      m_clock(clock),
      m_clipboard(clipboard),
      m_dialogs(dialogs) {
  // The handler holds this object's address, so the monitor must outlive any click the form can
  // still deliver.
  m_form.button("Label13").clicked.connect([this] { CopyIMEIClick(); });
}

void StatusMonitor::store(std::span<const std::uint8_t> data) {
  // Bytes past the given data keep what an earlier reply left there. Nothing is redrawn until
  // Refresh_Data is called.
  const std::size_t n = std::min(data.size(), kStatusRecordSize);
  std::copy_n(data.begin(), n, m_record.bytes.begin());
}

const std::string& StatusMonitor::caption(int index) const {
  return m_session.monitor_captions[static_cast<std::size_t>(index)];
}

void StatusMonitor::setLabel(const char* name, std::string text) {
  // A control the form does not have is passed over.
  if (auto* control = m_form.find(name)) {
    control->setCaption(std::move(text));
  }
}

bool StatusMonitor::formatInto(const char* name, const std::string& format, std::span<const i18n::FormatArg> args,
                               const std::string& suffix) {
  const auto result = i18n::formatChecked(format, args);
  if (!result.ok) {
    // Twice a second the same faulty text would report the same error: say it once.
    if (m_lastFormatError != format) {
      m_lastFormatError = format;
      m_dialogs.showError(result.error);
    }
    return false;
  }
  setLabel(name, result.text + suffix);
  return true;
}

void StatusMonitor::refreshInput(int number) {
  const double value = m_record.inputValue(number);
  // The format takes the input's number; the measured value follows as the suffix.
  const i18n::FormatArg args[] = {static_cast<long long>(number)};
  const char* name = number == 1 ? "LIN1" : "LIN2";
  switch (m_record.inputKind(number)) {
    case StatusRecord::InputKind::Hertz:
      // The cast loses nothing, as hertz and pulses are unscaled 16-bit counts.
      formatInto(name, caption(kCaptionInputHertz), args, std::to_string(static_cast<int>(value)));
      break;
    case StatusRecord::InputKind::Pulses:
      formatInto(name, caption(kCaptionInputPulses), args, std::to_string(static_cast<int>(value)));
      break;
    case StatusRecord::InputKind::Volts:
      formatInto(name, caption(kCaptionInputVolts), args, printf("%.2f", value));
      break;
  }
}

void StatusMonitor::statusReply(std::span<const std::uint8_t> d) {
  // On an error status the record, the page and the history all stay as they were.
  if (!takeStatusReply(d, m_record)) {
    return;
  }
  Refresh_Data();
}

void StatusMonitor::Refresh_Data() {
  refreshLabels();
  refreshModbusGrid();
  // From here on languageChanged may redraw; before it the record holds no status to show.
  m_shown = true;

  const auto& r = m_record;
  StatusSample sample;
  sample.monotonicMs = m_clock.monotonicMs();
  sample.localTime = m_clock.localNow();
  sample.signalQuality = signalMeter(r.u8(status::kSignal));
  sample.supplyVolts = r.supplyVolts();
  sample.temperature = r.temperature();
  sample.input1 = r.inputValue(1);
  sample.input2 = r.inputValue(2);
  // Added last, so handlers of the history's signal find the page already redrawn. Each call adds
  // one sample, even when the record has not changed.
  m_history.add(sample);
}

void StatusMonitor::languageChanged() {
  if (!m_shown) {
    return;
  }
  refreshLabels();
  // Only the words of the value grid: its values stay as the last poll (or the end of the
  // connection) left them.
  auto& grid = m_form.grid("ModDataGrid");
  for (int i = 0; i < kModbusEntries && i + 1 < grid.rowCount(); ++i) {
    // An empty cell means that no value is shown in this row, so no word is put there.
    if (!grid.cell(i + 1, 4).empty()) {
      grid.setCell(i + 1, 4, relevanceText(i));
    }
  }
}

std::string StatusMonitor::deviceTypeText(std::uint8_t type) const {
  return m_model.supports(type) ? m_model.typeName(type) : caption(kCaptionUnknownDevice);
}

std::string StatusMonitor::relevanceText(int entry) const {
  const std::size_t offset = status::kModbusValues + status::kModbusValueSize * static_cast<std::size_t>(entry);
  // Bit 4 of the record's flags marks a value read on time.
  return (m_record.bytes[offset] & 0x10) != 0 ? caption(kCaptionValueRelevant) : "--";
}

void StatusMonitor::refreshLabels() {
  using namespace status;
  const auto& r = m_record;
  setLabel("LNumber", caption(kCaptionDeviceNumber) + std::to_string(r.u16(kDeviceId)));
  const std::string imei = base::cp1251ToUtf8(r.imei());
  setLabel("LIMEIGSM", "IMEI: " + imei);
  setLabel("LVer", caption(kCaptionFirmware) + r.firmwareVersion());
  setLabel("LType", caption(kCaptionDeviceType) + deviceTypeText(r.u8(kDeviceType)));
  // One byte holds both registrations: 0x51 shows GSM 1 and GPRS 5.
  const std::uint8_t registration = r.u8(kRegistration);
  setLabel("LGSMreg", caption(kCaptionGsmRegistration) + std::to_string(registration & 0x0F));
  setLabel("LGPRSreg", caption(kCaptionGprsRegistration) + std::to_string(registration >> 4));
  const std::uint8_t csq = r.u8(kSignal);
  // The label gives the raw number, such as 99, while the meter stands at 0.
  setLabel("LCsq", caption(kCaptionSignal) + std::to_string(csq));
  m_form.progress("GSM_CSQ").setPosition(signalMeter(csq));
  const auto onOff = [this, &r](int connection) {
    return caption(r.connectionUp(connection) ? kCaptionConnectionUp : kCaptionConnectionDown);
  };
  const i18n::FormatArg connections[] = {onOff(0), onOff(1), onOff(2)};
  formatInto("Label42", caption(kCaptionConnections), connections);
  const TimeUnits units{caption(kCaptionYears), caption(kCaptionMonths),  caption(kCaptionDays),
                        caption(kCaptionHours), caption(kCaptionMinutes), caption(kCaptionSeconds)};
  setLabel("WorkTime", caption(kCaptionOperatingTime) + operatingTimeText(r.u32(kOperatingTime), units));
  setLabel("LVext", caption(kCaptionSupply) + printf("%.2f", r.supplyVolts()));
  setLabel("LTemp", caption(kCaptionTemperature) + std::to_string(r.temperature()));
  refreshInput(1);
  refreshInput(2);
  const std::uint8_t sim = r.u8(kCurrentSim);
  // Texts exist for the indicators 0 to 5; a larger one is shown as its number.
  setLabel("LCURRENTOP", sim <= 5 ? caption(kCaptionCurrentSimFirst + sim) : std::to_string(sim));
  const auto net = r.networkTime();
  setLabel("NetTime", caption(kCaptionNetworkTime) + printf("%.4d/%.2d/%.2d,%.2d:%.2d:%.2d", net.year, net.month,
                                                            net.day, net.hour, net.minute, net.second));
}

void StatusMonitor::refreshModbusGrid() {
  // Without polling, or with a table not known to be the modem's, the grid is left alone. The
  // callback is tested before the call because calling an empty std::function throws.
  if ((m_image.block2[kModbusEnabledOffset] & 0x01) == 0 || !(modbusTableKnown && modbusTableKnown())) {
    return;
  }
  auto& grid = m_form.grid("ModDataGrid");
  for (int i = 0; i < kModbusEntries; ++i) {
    const std::size_t entry = kModbusEntryOffset + kModbusEntrySize * static_cast<std::size_t>(i);
    const int row = i + 1;
    grid.setCell(row, 1, std::to_string(m_image.block2[entry + 2]));
    // The register number is stored low byte first: 0x10, 0x01 shows as 272.
    grid.setCell(row, 2, std::to_string(m_image.block2[entry + 3] | (m_image.block2[entry + 4] << 8)));
    // Value i of the reply belongs to entry i of the table; nothing but this position links the
    // two.
    const std::size_t offset = status::kModbusValues + status::kModbusValueSize * static_cast<std::size_t>(i);
    const std::span<const std::uint8_t, status::kModbusValueSize> record(m_record.bytes.data() + offset,
                                                                         status::kModbusValueSize);
    if (auto value = modbusValueText(record)) {
      grid.setCell(row, 3, std::move(*value));
    }
    grid.setCell(row, 4, relevanceText(i));
  }
}

void StatusMonitor::clearModbusValues() {
  auto& grid = m_form.grid("ModDataGrid");
  // Starts below the headings. The emptied relevance cells also keep languageChanged from writing
  // words into these rows.
  for (int row = 1; row < grid.rowCount(); ++row) {
    grid.clearRow(row);
    grid.setCell(row, 0, std::to_string(row));
  }
}

void StatusMonitor::CopyIMEIClick() {
  const std::string& text = m_form.label("LIMEIGSM").caption();
  // Takes the number from the label, so the copy matches what is shown: "IMEI: 123" gives "123",
  // and a caption without the separator is copied whole.
  const auto colon = text.find(": ");
  m_clipboard.setText(colon == std::string::npos ? text : text.substr(colon + 2));
}

}  // namespace qx::monitor

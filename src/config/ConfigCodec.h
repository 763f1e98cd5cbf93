#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ConfigImage.h"
#include "config/Directions.h"
#include "form/FormModel.h"
#include "platform/Clock.h"

namespace qx::config {

// The outcome of building the image from the controls. A failure names the control and
// what is wrong (a numeric text that is not a number, a text too long for its field or not
// writable in Windows-1251); the operation that asked for the image must not go on.
// What kept the controls from becoming an image. `error` says it in English with the
// control's form name (the command line and logs); the other fields let the window say it
// in its own language, naming the field by its caption.
struct EncodeResult {
  enum class Problem {
    None,
    NotANumber,        // `text` is no whole number
    OutOfRange,        // `text` is a number outside `min` to `max`
    Character,         // `text` is a character the image's code page cannot hold
    ControlCharacter,  // `text` is a control character (shown escaped, "\n"), which no text setting takes
    Other,             // only `error` says what
  };
  bool ok = true;
  std::string error;
  Problem problem = Problem::None;
  std::string control;  // the control at fault, when it is one
  std::string text;
  long long min = 0;
  long long max = 0;

  explicit operator bool() const { return ok; }
  static EncodeResult failure(std::string message) {
    EncodeResult r;
    r.ok = false;
    r.error = std::move(message);
    r.problem = Problem::Other;
    return r;
  }
  static EncodeResult about(Problem problem, std::string control, std::string message, std::string text = {},
                            long long min = 0, long long max = 0) {
    EncodeResult r = failure(std::move(message));
    r.problem = problem;
    r.control = std::move(control);
    r.text = std::move(text);
    r.min = min;
    r.max = max;
    return r;
  }
};

// Empty text gives 0, otherwise the text as a decimal integer; nullopt when it is none.
std::optional<std::int32_t> UserStrToInt(std::string_view text);

// Seconds since 1970 of a local wall-clock time taken as if it were UTC, rounded to the
// nearest second: the image timestamp.
std::int64_t localSecondsAsUtc(const platform::LocalTime& time);
// The calendar time of such seconds, converted as UTC.
platform::LocalTime utcCalendar(std::int64_t seconds);

// The names of the controls the two blocks encode (besides the direction rows), in block order.
const std::vector<std::string>& imageControlNames();

// Whether two images hold the same settings: the time of encoding and the checksums aside.
bool sameSettings(const ConfigImage& a, const ConfigImage& b);
// The numbers an image stores for the baud-rate lists, by control name, in block order. The
// lists show six rates; a number that is none of them decodes without changing the list's
// selection, so only these say what such an image really holds.
std::vector<std::pair<std::string, std::uint32_t>> storedBaudRates(const ConfigImage& image);

// Builds the two blocks of the image from the controls and spreads them back. An encode
// that fails leaves the image as it was: a modem write in progress sends its second block
// from the image, and the status page labels the ModBus values from it.
class ConfigCodec {
 public:
  ConfigCodec(form::FormModel& form, ConfigImage& image, config::Directions& directions, const platform::Clock& clock);

  EncodeResult Write_config();
  EncodeResult Write_config2();
  void Read_config();
  void Read_config2();
  // Both blocks from the controls, or neither: stops at the first failure.
  EncodeResult ReadConfigFromObjects();
  // The same into another image, leaving the codec's own as it is.
  EncodeResult encodeInto(ConfigImage& built) const;
  // Both blocks into the controls.
  void WriteConfigToObjects();

  [[nodiscard]] ConfigImage& image() { return m_image; }
  // The direction rows the image's direction table is built from.
  [[nodiscard]] Directions& directions() { return m_directions; }

 private:
  EncodeResult encodeBlock1(Block& b) const;
  EncodeResult encodeBlock2(Block& b) const;

  form::FormModel& m_form;
  ConfigImage& m_image;
  config::Directions& m_directions;
  const platform::Clock& m_clock;
};

}  // namespace qx::config

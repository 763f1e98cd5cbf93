/*
 * Translates the settings on the form into two fixed-size binary blocks and back. Plain settings
 * are described by field tables, which encodeField and decodeField both walk, so one table entry
 * fixes a setting's place in both directions; directions, the UPSTR set, ModBus entries and rules
 * are laid out by hand in the block encoders and readers. An encoder zeroes the block and writes
 * its header, then the contents, then the checksum, and this order must hold. Encoding stops at
 * the first refused value and reports it in an EncodeResult, and the image is replaced only after
 * success. Reading has no failure path: it puts what the image holds on the form.
 */
#include "config/ConfigCodec.h"

#include <algorithm>
#include <cctype>
#include <concepts>
#include <cstring>

#include "base/Calendar.h"
#include "base/Convert.h"
#include "base/Cp1251.h"
#include "base/Crc16.h"
#include "base/LittleEndian.h"
#include "base/TextLine.h"
#include "config/BlockLayout.h"
#include "config/ConfigControls.h"

namespace qx::config {
namespace {

// How a field of a block is written.
enum class Enc : std::uint8_t {
  Number8,    // numeric edit, low 8 bits
  Number16,   // numeric edit, u16 LE (scaled first when scale > 1)
  Level,      // numeric edit written to two u16 LE words; decoded from the first
  Text,       // text edit, zero-terminated in width bytes
  HostPort,   // host:port edit: host text in width bytes, then the port as u16 LE
  Index8,     // drop-down item index in a byte
  IndexBits,  // list item index in (mask << shift) of a byte
  Flag,       // check box in bit shift of a byte
  Baud,       // baud list: its item text as u32 LE
};

// One table entry, tying a control to its bytes, with offset counted from the start of the block.
// The tables fill it by position, so reordering the members would silently change the meaning of
// entries. The control name is a view and must point at text that lives as long as the static
// tables, as string literals do.
struct Field {
  Enc enc;
  std::uint16_t offset;
  std::string_view control;
  std::uint8_t width = 0;  // Text and HostPort: bytes of the text field
  std::uint8_t shift = 0;  // IndexBits and Flag
  std::uint8_t mask = 0;   // IndexBits
  std::uint8_t scale = 1;  // Number16: the edit's unit times scale is the stored unit
};

// Entries may share a byte as long as their bits do not overlap: byte 13 holds four flags in bits
// 0 to 3, SIMGROUP in bits 4 and 5, and two more flags in bits 6 and 7. The order of entries
// decides which refused value is reported first, since encoding stops there.
std::vector<Field> block1Fields() {
  std::vector<Field> f = {
      {Enc::Number16, 9, "PassW"},
      {Enc::Number16, 11, "SMSPass"},
      {Enc::Flag, 13, "SMSFromAll", 0, 0},
      {Enc::Flag, 13, "CallFromAll", 0, 1},
      {Enc::Flag, 13, "AutoUpdate", 0, 2},
      {Enc::Flag, 13, "GetPass", 0, 3},
      {Enc::IndexBits, 13, "SIMGROUP", 0, 4, 0x03},
      {Enc::Flag, 13, "ASS", 0, 6},
      {Enc::Flag, 13, "NTPEN", 0, 7},
      {Enc::Number16, 14, "NumDev"},
      {Enc::Index8, 16, "OPERATOR"},
      {Enc::Index8, 17, "OPERATOR2"},
      {Enc::Text, 18, "UserAPN", 40},
      {Enc::Text, 58, "UserAPN2", 40},
      {Enc::Text, 98, "SIMPIN", 5},
      {Enc::Text, 103, "SIMPIN2", 5},
  };
  static constexpr std::string_view kConEn[] = {"CON_EN1", "CON_EN2", "CON_EN3"};
  static constexpr std::string_view kConTime[] = {"CON_TIME1", "CON_TIME2", "CON_TIME3"};
  static constexpr std::string_view kConAdr[] = {"CON_ADR1", "CON_ADR2", "CON_ADR3"};
  for (int k = 0; k < 3; ++k) {
    // Each connection takes 32 bytes. For k = 1 the flag is at 140, the time at 142, the host at
    // 146 to 169 and the port right behind it at 170, so the next connection starts at 172.
    const auto base = static_cast<std::uint16_t>(108 + 32 * k);
    f.push_back({Enc::Flag, base, kConEn[k], 0, 0});
    f.push_back({Enc::Number16, static_cast<std::uint16_t>(base + 2), kConTime[k]});
    f.push_back({Enc::HostPort, static_cast<std::uint16_t>(base + 6), kConAdr[k], 24});
  }
  static constexpr std::string_view kPort[][4] = {{"RS232EN", "RS232STOP", "RS232PAR", "RS232BAUD"},
                                                  {"RS485EN", "RS485STOP", "RS485PAR", "RS485BAUD"}};
  for (int k = 0; k < 2; ++k) {
    // A port takes 6 bytes: the enable flag, stop and parity items share the first byte in bits 0,
    // 1 and 2 to 3, and the rate fills the four bytes from base + 2. The second port therefore
    // starts at 210.
    const auto base = static_cast<std::uint16_t>(204 + 6 * k);
    f.push_back({Enc::Flag, base, kPort[k][0], 0, 0});
    f.push_back({Enc::IndexBits, base, kPort[k][1], 0, 1, 0x01});
    f.push_back({Enc::IndexBits, base, kPort[k][2], 0, 2, 0x03});
    f.push_back({Enc::Baud, static_cast<std::uint16_t>(base + 2), kPort[k][3]});
  }
  static constexpr std::string_view kInput[][4] = {{"IN1TYPE", "IN1State", "IN1Level", "IN1ACT"},
                                                   {"IN2TYPE", "IN2State", "IN2Level", "IN2ACT"}};
  for (int k = 0; k < 2; ++k) {
    // An input takes 8 bytes. Type and state are the low and high half of the first byte, the
    // level's two words fill base + 1 to base + 4, and the action item is at base + 6.
    const auto base = static_cast<std::uint16_t>(220 + 8 * k);
    f.push_back({Enc::IndexBits, base, kInput[k][0], 0, 0, 0x0F});
    f.push_back({Enc::IndexBits, base, kInput[k][1], 0, 4, 0x0F});
    f.push_back({Enc::Level, static_cast<std::uint16_t>(base + 1), kInput[k][2]});
    f.push_back({Enc::Index8, static_cast<std::uint16_t>(base + 6), kInput[k][3]});
  }
  // RESTARTTIME is stored multiplied by 60, so an edit value of 2 is written as 120. A HostPort
  // entry needs width + 2 bytes: NTPADR runs from 283 to 308.
  const std::vector<Field> tail = {
      {Enc::Text, 239, "MNAME", 16},          {Enc::Number16, 255, "RESTARTTIME", 0, 0, 0, 60},
      {Enc::Number8, 257, "SIMRETTIME"},      {Enc::Text, 258, "CHECKIP", 24},
      {Enc::Number8, 282, "CHECKTIME"},       {Enc::HostPort, 283, "NTPADR", 24},
      {Enc::Text, 405, "SIMNUM1", 16},        {Enc::Text, 421, "SIMNUM2", 16},
      {Enc::Number8, 437, "TestMesInterval"}, {Enc::Number8, 438, "USENDTIME"},
      {Enc::Index8, 439, "UPFORMAT"},
  };
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

// The table is built on the first call and kept until the program ends, so references to it and to
// its entries stay valid.
const std::vector<Field>& block1() {
  static const std::vector<Field> fields = block1Fields();
  return fields;
}

// MBEn and MBMode share the switch byte, in bits 0 and 1.
const std::vector<Field>& block2() {
  static const std::vector<Field> fields = {
      {Enc::Number8, layout::kModbusTimeout, "MBTimeout"},
      {Enc::Flag, layout::kModbusSwitch, "MBEn", 0, 0},
      {Enc::IndexBits, layout::kModbusSwitch, "MBMode", 0, 1, 0x01},
  };
  return fields;
}

using layout::kCrcOffset;
using layout::kDataSetBytes;
using layout::kModbusEntries;
using layout::kRules;
using layout::kRulesOffset;
constexpr std::size_t kDirectionOffset = layout::kDirections;
constexpr std::size_t kDataSetOffset = layout::kDataSet;
constexpr std::size_t kModbusOffset = layout::kModbusEntriesOffset;
// A ModBus entry's data type and read period as the table shows them, in the order of
// their codes in the entry's first byte.
constexpr std::string_view kModbusDataTypes[] = {"signed", "unsigned", "float"};
// The position in this list is the stored code, and Read_config2 gets the period back as 1 shifted
// left by that code (code 3 gives 8). The list must stay the powers of two in rising order.
constexpr std::string_view kModbusPeriods[] = {"1", "2", "4", "8"};

// Must run before anything else is written. Flags and index bits are OR-ed into their bytes, texts
// get their terminating zero from this fill, and unused bytes and slots count on being 0.
void startBlock(Block& b, std::uint8_t number) {
  b.fill(0);
  b[0] = 0xAD;
  b[1] = 0x01;
  b[2] = number;
  b[3] = 0x02;
}

// Must be the last step of an encoding: the checksum covers all bytes before kCrcOffset, so a
// later change to one of them would make it stale.
void finishBlock(Block& b) {
  base::putLe16(b, kCrcOffset, base::Crc16(std::span<const std::uint8_t>(b.data(), kCrcOffset)));
}

std::string invalidNumber(std::string_view where, std::string_view text) {
  return std::string(where) + ": " + base::conversionErrorText(text);
}

EncodeResult notANumber(std::string_view control, std::string_view where, std::string_view text) {
  return EncodeResult::about(EncodeResult::Problem::NotANumber, std::string(control), invalidNumber(where, text),
                             std::string(text));
}

// The message shows the text shortened by shortLine, while the result also carries the full text
// and both limits.
EncodeResult outOfRange(std::string_view control, std::string_view where, std::string_view text, long long min,
                        long long max) {
  return EncodeResult::about(EncodeResult::Problem::OutOfRange, std::string(control),
                             std::string(where) + ": '" + base::shortLine(text) + "' is outside the range " +
                                 std::to_string(min) + " to " + std::to_string(max),
                             std::string(text), min, max);
}

// What names a refused value: a text, or a function that makes one (a grid cell's name is
// made only when the cell is refused, not for every cell of every encoding).
std::string whereText(std::string_view where) {
  return std::string(where);
}
// Chosen when the argument can be called without arguments; a string view cannot, so it goes to
// the overload above.
template <std::invocable MakeName>
std::string whereText(const MakeName& makeName) {
  return makeName();
}

// A number for a field: empty is 0, anything else must be a decimal integer from min to
// max. A value the field cannot hold is refused, never cut to the field's bits. `control`
// names the edit it came from; a grid cell has none, `where` names it.
template <typename Where>
std::optional<std::int32_t> number(std::string_view control, const Where& where, std::string_view text, long long min,
                                   long long max, EncodeResult& result) {
  // An empty text becomes 0 here and still has to pass the range check below, so an empty count
  // cell in ModGrid is refused because its minimum is 1.
  auto value = UserStrToInt(text);
  if (!value) {
    // A failure already in the result is kept, so the first refused value is the one reported.
    if (result.ok) {
      result = notANumber(control, whereText(where), text);
    }
    return std::nullopt;
  }
  if (*value < min || *value > max) {
    if (result.ok) {
      result = outOfRange(control, whereText(where), text, min, max);
    }
    return std::nullopt;
  }
  return value;
}

// The largest value of a numeric edit's field: what its bytes hold, and never more than
// the edit itself lets the user type.
long long largest(const form::Edit& edit, long long storable) {
  // An edit limited to 100 on a one-byte field gives 100; an edit without a limit gives 255.
  const auto allowed = edit.maxValue();
  return allowed ? std::min(*allowed, storable) : storable;
}

// A numeric edit's value for its field.
std::optional<std::int32_t> editNumber(const form::FormModel& form, const Field& f, long long storable,
                                       EncodeResult& result) {
  // The minimum is 0, so a negative number is refused instead of wrapping round in the unsigned
  // field.
  const auto& edit = form.edit(f.control);
  return number(f.control, f.control, edit.text(), 0, largest(edit, storable), result);
}

// A list's item for its field; false (and the failure) when the field cannot hold it. A
// whole byte holds "none" as 0xFF, which reads back as none; a few bits cannot.
bool storableIndex(const form::FormModel& form, const Field& f, int highest, bool noneStorable, EncodeResult& result) {
  const int index = form.list(f.control).index();
  if ((index == -1 && noneStorable) || (index >= 0 && index <= highest)) {
    return true;
  }
  if (result.ok) {
    result = EncodeResult::failure(index == -1 ? std::string(f.control) + ": no item is chosen"
                                               : std::string(f.control) + ": item " + std::to_string(index) +
                                                     " cannot be stored (the field holds items 0 to " +
                                                     std::to_string(highest) + ")");
  }
  return false;
}

// Copies a text with its terminating zero into a field of width bytes, or refuses it. A
// control character (a line end, escape, bell, zero ...) is refused: the modem would send
// it on in SMS and over its links, and it would reach a terminal that shows the setting.
bool putText(Block& b, std::size_t at, std::size_t width, std::string_view where, std::string_view text,
             EncodeResult& result) {
  // The text is still UTF-8 here. The cast keeps bytes from 0x80 up out of the match; where char
  // is signed they would be negative and every non-ASCII letter would look like a control
  // character.
  const auto control =
      std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (control != text.end()) {
    const std::string shown = base::shortLine(std::string_view(&*control, 1));
    result = EncodeResult::about(EncodeResult::Problem::ControlCharacter, std::string(where),
                                 std::string(where) + ": the text holds the control character '" + shown + "'", shown);
    return false;
  }
  // Conversion comes before the length check because the field's size counts Windows-1251 bytes: a
  // Cyrillic letter is two bytes in UTF-8 but one in the field.
  const auto encoded = base::utf8ToCp1251(text);
  if (!encoded.ok) {
    result = EncodeResult::about(
        EncodeResult::Problem::Character, std::string(where),
        std::string(where) + ": the character '" + encoded.badText + "' cannot be written in Windows-1251",
        encoded.badText);
    return false;
  }
  // One byte is kept for the terminating zero, so the 5-byte SIMPIN field takes at most 4
  // characters.
  if (encoded.bytes.size() > width - 1) {
    result = EncodeResult::failure(std::string(where) + ": the text is longer than the " + std::to_string(width - 1) +
                                   " characters its field holds");
    return false;
  }
  // The terminating zero is not copied; it is already there from startBlock, provided this field
  // has not been written before.
  std::copy(encoded.bytes.begin(), encoded.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

// The search ends at the field's width, so a text without a terminating zero is returned at full
// width and the following field is not read.
std::string getText(const Block& b, std::size_t at, std::size_t width) {
  const auto* begin = b.data() + at;
  const auto* end = std::find(begin, begin + width, std::uint8_t{0});
  return base::cp1251ToUtf8(
      std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)));
}

// The port after a host's colon: leading blanks, an optional sign, then digits up to the
// first other character; no digits give 0. A value beyond 16 bits, or below 0, is none.
std::optional<std::uint16_t> parsePort(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // Testing after each digit also keeps the 32-bit value from overflowing on a long row of
    // digits: it can reach at most 655359 before this test stops it.
    if (value > 0xFFFFU) {
      return std::nullopt;
    }
  }
  // "-0" is accepted as 0, while "-5" gives no port.
  if (negative && value != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Index 2 with mask 0x03 and shift 4 gives 0x20. The mask would cut a larger index to a different
// item, so encodeField checks the index with storableIndex first.
std::uint8_t indexBits(int index, std::uint8_t mask, std::uint8_t shift) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(index) & mask) << shift);
}

// Whole-byte encodings assign, while IndexBits and Flag use OR so that neighbours in the same byte
// survive. A refused value leaves its field unwritten and is reported through result, which the
// caller has to check after each field.
void encodeField(const form::FormModel& form, Block& b, const Field& f, EncodeResult& result) {
  switch (f.enc) {
    case Enc::Number8:
      if (auto v = editNumber(form, f, 0xFF, result)) {
        b[f.offset] = static_cast<std::uint8_t>(*v);
      }
      break;
    case Enc::Number16:
      // The limit is divided by the scale so that the product still fits 16 bits: with scale 60
      // the largest input is 1092, stored as 65520.
      if (auto v = editNumber(form, f, 0xFFFF / f.scale, result)) {
        base::putLe16(b, f.offset, static_cast<std::uint32_t>(*v) * f.scale);
      }
      break;
    case Enc::Level:
      if (auto v = editNumber(form, f, 0xFFFF, result)) {
        base::putLe16(b, f.offset, static_cast<std::uint32_t>(*v));
        // decodeField looks at the first word alone, so an image whose two words differ gets both
        // equal to the first once it is read and encoded again.
        base::putLe16(b, f.offset + 2U, static_cast<std::uint32_t>(*v));
      }
      break;
    case Enc::Text:
      putText(b, f.offset, f.width, f.control, form.edit(f.control).text(), result);
      break;
    case Enc::HostPort: {
      const std::string& text = form.edit(f.control).text();
      // Without a colon the whole text is taken as the port and the host is empty, so "8080" means
      // port 8080. An empty edit is stored as an empty host with port 0 and reads back as ":0".
      const auto colon = text.find(':');
      const std::string_view host =
          colon == std::string::npos ? std::string_view{} : std::string_view(text).substr(0, colon);
      const std::string_view port =
          colon == std::string::npos ? std::string_view(text) : std::string_view(text).substr(colon + 1);
      const auto portNumber = parsePort(port);
      if (!portNumber) {
        if (result.ok) {
          result = EncodeResult::about(
              EncodeResult::Problem::OutOfRange, std::string(f.control),
              std::string(f.control) + ": the port '" + base::shortLine(port) + "' is outside the range 0 to 65535",
              std::string(port), 0, 0xFFFF);
        }
        break;
      }
      if (putText(b, f.offset, f.width, f.control, host, result)) {
        base::putLe16(b, f.offset + f.width, *portNumber);
      }
      break;
    }
    case Enc::Index8:
      // The highest item is 0xFE because 0xFF is taken by "none": index -1 masked with 0xFF gives
      // that byte.
      if (storableIndex(form, f, 0xFE, true, result)) {
        b[f.offset] = static_cast<std::uint8_t>(form.list(f.control).index() & 0xFF);
      }
      break;
    case Enc::IndexBits:
      // "None" is refused here because -1 under the mask would set all its bits and read back as a
      // real item, such as item 3 with mask 0x03.
      if (storableIndex(form, f, f.mask, false, result)) {
        b[f.offset] |= indexBits(form.list(f.control).index(), f.mask, f.shift);
      }
      break;
    case Enc::Flag:
      // A cleared box writes nothing; its bit is already 0 from startBlock.
      if (form.checkBox(f.control).checked()) {
        b[f.offset] |= static_cast<std::uint8_t>(1U << f.shift);
      }
      break;
    case Enc::Baud: {
      // The selected item's text, without the empty-is-zero rule: no selection is an error.
      const std::string text = form.list(f.control).selectedText();
      const auto v = base::parseDecimalInt32(text);
      if (!v) {
        if (result.ok) {
          result = notANumber(f.control, f.control, text);
        }
        break;
      }
      // The rate itself is stored, not the item's position, so "9600" becomes the bytes 80 25 00
      // 00 and does not depend on the order of the list.
      base::putLe32(b, f.offset, static_cast<std::uint32_t>(*v));
      break;
    }
  }
}

// The inverse of encodeField. It checks nothing, so values outside an edit's own limit are still
// put on the form and are refused at the next encoding.
void decodeField(form::FormModel& form, const Block& b, const Field& f) {
  switch (f.enc) {
    case Enc::Number8:
      form.edit(f.control).setText(std::to_string(b[f.offset]));
      break;
    case Enc::Number16:
      // The division drops a remainder: a stored 150 with scale 60 shows as 2 and would be encoded
      // again as 120.
      form.edit(f.control).setText(std::to_string(base::le16(b, f.offset) / f.scale));
      break;
    case Enc::Level:
      form.edit(f.control).setText(std::to_string(base::le16(b, f.offset)));
      break;
    case Enc::Text:
      form.edit(f.control).setText(getText(b, f.offset, f.width));
      break;
    case Enc::HostPort:
      // The colon is written even when the host is empty, so encodeField splits the text at the
      // same place again.
      form.edit(f.control).setText(getText(b, f.offset, f.width) + ":" +
                                   std::to_string(base::le16(b, f.offset + f.width)));
      break;
    case Enc::Index8:
      form.list(f.control).setIndex(b[f.offset]);
      break;
    case Enc::IndexBits:
      form.list(f.control).setIndex((b[f.offset] >> f.shift) & f.mask);
      break;
    case Enc::Flag:
      form.checkBox(f.control).setChecked(((b[f.offset] >> f.shift) & 1U) != 0);
      break;
    case Enc::Baud: {
      auto& list = form.list(f.control);
      const std::string wanted = std::to_string(base::le32(b, f.offset));
      const auto& items = list.items();
      const auto it = std::find(items.begin(), items.end(), wanted);
      // A rate missing from the list leaves the selection as it was. storedBaudRates gives the
      // rate the image really holds.
      if (it != items.end()) {
        list.setIndex(static_cast<int>(it - items.begin()));
      }
      break;
    }
  }
}

// Row and column are the grid's own indexes: data rows start at 1, columns at 0.
std::string cellName(std::string_view grid, int row, int column) {
  return std::string(grid) + " row " + std::to_string(row) + ", column " + std::to_string(column);
}

}  // namespace

// Lets a blank edit or cell stand for 0, while text that is not a decimal integer gives no value.
std::optional<std::int32_t> UserStrToInt(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  return base::parseDecimalInt32(text);
}

std::int64_t localSecondsAsUtc(const platform::LocalTime& t) {
  return base::secondsSinceEpoch({t.year, t.month, t.day, t.hour, t.minute, t.second}) + (t.millisecond >= 500 ? 1 : 0);
}

// Turns such a count back into the same calendar fields, again without a zone offset. Milliseconds
// keep their default, as the rounding has already dropped them.
platform::LocalTime utcCalendar(std::int64_t seconds) {
  const base::CivilTime c = base::civilTime(seconds);
  platform::LocalTime t;
  t.year = c.year;
  t.month = c.month;
  t.day = c.day;
  t.hour = c.hour;
  t.minute = c.minute;
  t.second = c.second;
  return t;
}

// Table fields appear here by themselves, but a control that the block encoders handle by hand
// must be added below, as the last three are. Direction rows have no entry.
const std::vector<std::string>& imageControlNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto* fields : {&block1(), &block2()}) {
      for (const auto& f : *fields) {
        out.emplace_back(f.control);
      }
    }
    out.emplace_back("UPSTR");
    out.emplace_back("ModGrid");
    out.emplace_back("LOGICGRID");
    return out;
  }();
  return names;
}

ConfigCodec::ConfigCodec(form::FormModel& form, ConfigImage& image, config::Directions& directions,
                         const platform::Clock& clock)
    : m_form(form), m_image(image), m_directions(directions), m_clock(clock) {}

// Encodes into a local block, so a refused value leaves the image's block 1 as it was.
EncodeResult ConfigCodec::Write_config() {
  Block b{};
  auto result = encodeBlock1(b);
  if (result) {
    m_image.block1 = b;
  }
  return result;
}

// On failure the block is left partly written and without a checksum, so callers must discard it.
EncodeResult ConfigCodec::encodeBlock1(Block& b) const {
  startBlock(b, 0x01);
  // The low 32 bits of the time go to bytes 5 to 8, the same four that sameSettings blanks out.
  base::putLe32(b, 5, static_cast<std::uint32_t>(localSecondsAsUtc(m_clock.localNow()) & 0xFFFFFFFF));
  EncodeResult result;
  for (const auto& f : block1()) {
    encodeField(m_form, b, f, result);
    if (!result) {
      return result;
    }
  }
  // Directions: rows with a source, packed at the front in page order.
  std::size_t slot = 0;
  // The two counters differ on purpose: rowNumber counts every row and serves the message, slot
  // counts stored rows. With row 1 empty, row 2 goes to slot 0 but is still reported as row 2.
  int rowNumber = 0;
  for (const auto& row : m_directions.rows()) {
    ++rowNumber;
    DirectionRecord record;
    row->GetWay(record);
    // A row without a source cannot be stored, since Read_config takes a source byte of 0 for an
    // empty slot.
    if (record.source == 0 || slot >= static_cast<std::size_t>(kDirectionSlots)) {
      continue;
    }
    const int process = row->cb2.index();
    const int protocol = row->cb4.index();
    // Both choices share the record's one processProtocol byte, so the list indexes themselves are
    // checked before that byte is used.
    if (process > 15 || protocol > 15) {
      return EncodeResult::failure(
          "Direction row " + std::to_string(rowNumber) + ": the " + (process > 15 ? "process" : "protocol") + " item " +
          std::to_string(std::max(process, protocol)) + " cannot be stored (the image holds items 0 to 15)");
    }
    const std::size_t at = kDirectionOffset + 4 * slot++;
    b[at] = record.source;
    b[at + 1] = record.destination;
    b[at + 2] = record.processProtocol;
    b[at + 3] = 0;
  }
  for (int j : m_form.checkList("UPSTR").checkedIndexes()) {
    if (j < static_cast<int>(kDataSetBytes * 8)) {
      // Item j is bit j % 8 of byte j / 8: item 10 sets 0x04 in the set's second byte. The test
      // above keeps items beyond the set's bytes from spilling into the data behind it.
      b[kDataSetOffset + static_cast<std::size_t>(j / 8)] |= static_cast<std::uint8_t>(1U << (j % 8));
    }
  }
  finishBlock(b);
  return result;
}

void ConfigCodec::Read_config() {
  const Block& b = m_image.block1;
  for (const auto& f : block1()) {
    decodeField(m_form, b, f);
  }
  // Both calls follow the field loop, so they work on a form that already holds the decoded
  // operator items.
  config::OPERATORChange(m_form, 0);
  config::OPERATORChange(m_form, 1);
  // The old rows go first, because the loop below only adds. Empty slots between used ones are
  // skipped, and the next encoding closes such gaps.
  m_directions.ClearSrcDstPanel();
  for (int slot = 0; slot < kDirectionSlots; ++slot) {
    const std::size_t at = kDirectionOffset + 4 * static_cast<std::size_t>(slot);
    if (b[at] != 0) {
      m_directions.AddSrcDst(DirectionRecord{b[at], b[at + 1], b[at + 2], 0});
    }
  }
  auto& set = m_form.checkList("UPSTR");
  set.uncheckAll();
  // Bounded by both the stored bits and the list's length; a set bit without an item is not shown
  // and is therefore lost at the next encoding.
  for (int j = 0; j < static_cast<int>(kDataSetBytes * 8) && j < set.count(); ++j) {
    if ((b[kDataSetOffset + static_cast<std::size_t>(j / 8)] >> (j % 8) & 1U) != 0) {
      set.setChecked(j, true);
    }
  }
}

EncodeResult ConfigCodec::Write_config2() {
  Block b{};
  auto result = encodeBlock2(b);
  if (result) {
    m_image.block2 = b;
  }
  return result;
}

// ModBus rows are packed at the front, so an entry alone in row 3 reads back in row 1. Rules keep
// their places, because other code paths below map row r + 1 straight to slot r.
EncodeResult ConfigCodec::encodeBlock2(Block& b) const {
  startBlock(b, 0x02);
  EncodeResult result;
  for (const auto& f : block2()) {
    encodeField(m_form, b, f, result);
    if (!result) {
      return result;
    }
  }
  const auto& grid = m_form.grid("ModGrid");
  int entry = 0;
  for (int row = 1; row < grid.rowCount() && entry < kModbusEntries; ++row) {
    if (grid.cell(row, 0).empty()) {
      continue;
    }
    // Slave ID 0 marks an empty entry, so an entry needs 1 to 255; the count is stored
    // as count - 1 in two bits.
    std::int32_t id = 0, reg = 0, command = 0, count = 0;
    struct Cell {
      int column;
      long long min;
      long long max;
      std::int32_t* out;
    };
    // Each line gives a cell's column, its limits and the variable it fills. Register and command
    // may be left empty and count as 0; an empty count is refused.
    const Cell cells[] = {{0, 1, 0xFF, &id}, {1, 0, 0xFFFF, &reg}, {2, 0, 0xFF, &command}, {3, 1, 4, &count}};
    for (const auto& cell : cells) {
      const auto n = number(
          {}, [&] { return cellName("ModGrid", row, cell.column); }, grid.cell(row, cell.column), cell.min, cell.max,
          result);
      if (!n) {
        return result;
      }
      *cell.out = *n;
    }
    // The match is exact, so an empty cell or "Float" is refused.
    const auto type = std::find(std::begin(kModbusDataTypes), std::end(kModbusDataTypes), grid.cell(row, 4));
    if (type == std::end(kModbusDataTypes)) {
      return EncodeResult::failure(cellName("ModGrid", row, 4) + ": '" + base::shortLine(grid.cell(row, 4)) +
                                   "' is none of signed, unsigned, float");
    }
    const auto period = std::find(std::begin(kModbusPeriods), std::end(kModbusPeriods), grid.cell(row, 5));
    if (period == std::end(kModbusPeriods)) {
      return EncodeResult::failure(cellName("ModGrid", row, 5) + ": '" + base::shortLine(grid.cell(row, 5)) +
                                   "' is none of 1, 2, 4, 8");
    }
    const auto dataType = static_cast<unsigned>(type - std::begin(kModbusDataTypes));
    const auto periodCode = static_cast<unsigned>(period - std::begin(kModbusPeriods));
    const std::size_t at = kModbusOffset + 6 * static_cast<std::size_t>(entry);
    const auto countBits = static_cast<unsigned>(count - 1);
    // Count - 1 is in bits 0 and 1, the period code in bits 2 and 3, the data type from bit 4.
    // Count 2, period 4 and float give 1 | 2 << 2 | 2 << 4 = 0x29.
    b[at] = static_cast<std::uint8_t>(countBits | (periodCode << 2U) | (dataType << 4U));
    b[at + 1] = static_cast<std::uint8_t>(command & 0xFF);
    b[at + 2] = static_cast<std::uint8_t>(id & 0xFF);
    // The register takes the fourth and fifth bytes of the six; the last one stays 0.
    base::putLe16(b, at + 3, static_cast<std::uint32_t>(reg));
    ++entry;
  }
  const auto& rules = m_form.grid("LOGICGRID");
  for (int r = 0; r < kRules && r + 1 < rules.rowCount(); ++r) {
    const std::size_t at = kRulesOffset + 4 * static_cast<std::size_t>(r);
    // Column 1 is left out because it only shows the operation's text, which Read_config2 looks up
    // again from the code in column 0.
    const int columns[] = {0, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
      const auto n = number(
          {}, [&] { return cellName("LOGICGRID", r + 1, columns[i]); }, rules.cell(r + 1, columns[i]), 0, 0xFF, result);
      if (!n) {
        return result;
      }
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*n & 0xFF);
    }
  }
  finishBlock(b);
  return result;
}

void ConfigCodec::Read_config2() {
  const Block& b = m_image.block2;
  for (const auto& f : block2()) {
    decodeField(m_form, b, f);
  }
  auto& grid = m_form.grid("ModGrid");
  // Rows are cleared first because entries with slave ID 0 are skipped below and would otherwise
  // keep their old contents. Row 0 is left alone.
  for (int row = 1; row < grid.rowCount(); ++row) {
    grid.clearRow(row);
  }
  for (int i = 0; i < kModbusEntries && i + 1 < grid.rowCount(); ++i) {
    const std::size_t at = kModbusOffset + 6 * static_cast<std::size_t>(i);
    if (b[at + 2] == 0) {
      continue;
    }
    const int type = (b[at] >> 4) & 3;
    grid.setCell(i + 1, 0, std::to_string(b[at + 2]));
    grid.setCell(i + 1, 1, std::to_string(base::le16(b, at + 3)));
    grid.setCell(i + 1, 2, std::to_string(b[at + 1]));
    grid.setCell(i + 1, 3, std::to_string((b[at] & 3) + 1));
    // Code 3 has no name of its own and shows as signed, so it is encoded again as 0.
    grid.setCell(i + 1, 4, type == 1 ? "unsigned" : type == 2 ? "float" : "signed");
    grid.setCell(i + 1, 5, std::to_string(1 << ((b[at] >> 2) & 3)));
  }
  auto& rules = m_form.grid("LOGICGRID");
  for (int row = 1; row < rules.rowCount(); ++row) {
    rules.clearRow(row);
  }
  const auto& operations = m_form.list("LaCombo");
  for (int r = 0; r < kRules && r + 1 < rules.rowCount(); ++r) {
    const std::size_t at = kRulesOffset + 4 * static_cast<std::size_t>(r);
    // A first byte of 0 means no rule, and the row stays empty whatever the other three bytes
    // hold.
    if (b[at] == 0) {
      continue;
    }
    rules.setCell(r + 1, 0, std::to_string(b[at]));
    // A code beyond the operations list gets an empty text, but its number is still in column 0,
    // so encoding keeps it.
    rules.setCell(r + 1, 1, b[at] < operations.count() ? operations.items()[b[at]] : std::string());
    for (int i = 1; i < 4; ++i) {
      // Bytes 1 to 3 go to columns 2 to 4, the reverse of the column list in encodeBlock2.
      rules.setCell(r + 1, i + 1, std::to_string(b[at + static_cast<std::size_t>(i)]));
    }
  }
}

// On failure the image passed in may be partly filled, so use it only when the result is ok.
EncodeResult ConfigCodec::encodeInto(ConfigImage& built) const {
  if (auto result = encodeBlock1(built.block1); !result) {
    return result;
  }
  return encodeBlock2(built.block2);
}

// Both blocks are replaced together: a refused value in block 2 also leaves block 1 unchanged,
// which Write_config followed by Write_config2 would not ensure.
EncodeResult ConfigCodec::ReadConfigFromObjects() {
  ConfigImage built;
  auto result = encodeInto(built);
  if (result) {
    m_image = built;
  }
  return result;
}

// Works on copies, so neither argument changes. Everything not blanked is compared, including
// bytes that no field uses.
bool sameSettings(const ConfigImage& a, const ConfigImage& b) {
  // The time of encoding and the checksums that cover it say nothing of the settings.
  const auto settings = [](ConfigImage image) {
    std::fill_n(image.block1.begin() + 5, 4, std::uint8_t{0});
    std::fill_n(image.block1.begin() + static_cast<std::ptrdiff_t>(kCrcOffset), 2, std::uint8_t{0});
    std::fill_n(image.block2.begin() + static_cast<std::ptrdiff_t>(kCrcOffset), 2, std::uint8_t{0});
    return image;
  };
  const ConfigImage left = settings(a);
  const ConfigImage right = settings(b);
  return left.block1 == right.block1 && left.block2 == right.block2;
}

// Reads the rates straight from the image, so it also returns those that the form's lists do not
// offer and decodeField cannot select.
std::vector<std::pair<std::string, std::uint32_t>> storedBaudRates(const ConfigImage& image) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const auto& f : block1()) {
    if (f.enc == Enc::Baud) {
      out.emplace_back(std::string(f.control), base::le32(image.block1, f.offset));
    }
  }
  return out;
}

// Goes from image to form, the opposite direction to Write_config and Write_config2 despite the
// similar name.
void ConfigCodec::WriteConfigToObjects() {
  Read_config();
  Read_config2();
}

}  // namespace qx::config

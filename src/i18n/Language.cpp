/*
 * Finds texts in an INI file and gives the half that belongs to the current language. Each direct
 * lookup first calls read, which returns the kept parse while the file's stamp is unchanged;
 * lookup then takes the value, converts it to UTF-8 and lets ReadLangStr split it. The message
 * methods add key names, defaults and formatChecked on top. A Snapshot holds one parse for many
 * lookups and must not outlive its Language. Const methods update m_last and m_reads without a
 * lock, so threads sharing one object must take turns.
 */
#include "i18n/Language.h"

#include <algorithm>
#include <limits>

#include "base/Cp1251.h"
#include "base/TextLine.h"
#include "base/Utf8.h"

namespace qx::i18n {

// m_language is bound by reference: the caller's string must outlive this object, and a change to
// it shows at the next lookup.
Language::Language(std::filesystem::path file, const std::string& language)
    : m_file(std::move(file)), m_language(language) {}

std::string Language::ReadLangStr(std::string_view value) const {
  if (value.empty()) {
    return {};
  }
  const auto sep = value.find(kLangSeparator);
  if (sep == std::string_view::npos) {
    return std::string(value);
  }
  // Anything but exactly "english" selects the first half.
  if (m_language != "english") {
    return std::string(value.substr(0, sep));
  }
  std::size_t start = sep + kLangSeparator.size();
  if (start < value.size()) {
    // The one character after the separator belongs to neither half.
    start += std::min(base::utf8SequenceLength(static_cast<unsigned char>(value[start])), value.size() - start);
  }
  return std::string(value.substr(start));
}

std::string Language::lookup(const base::IniFile& ini, std::string_view section, std::string_view key,
                             std::string_view defaultValue) const {
  auto raw = ini.value(section, key);
  if (!raw) {
    return ReadLangStr(defaultValue);
  }
  // Cut before the conversion, while each character is one byte, so no UTF-8 sequence is split.
  // The limit covers both halves together.
  if (raw->size() > kMaxValueLength) {
    raw->resize(kMaxValueLength);
  }
  return ReadLangStr(base::cp1251ToUtf8(*raw));
}

int Language::listCount(const base::IniFile& ini, std::string_view section) {
  auto raw = ini.value(section, "Count");
  if (!raw) {
    return 0;
  }
  const auto n = base::parseProfileInteger(*raw);
  // An unreadable or negative count becomes 0; the upper limit is applied before the narrowing to
  // int, so a huge count cannot wrap.
  if (!n || *n < 0) {
    return 0;
  }
  // No list of the window holds more; a mistyped count must not make the caption pass
  // build millions of items.
  return static_cast<int>(std::min<long long>(*n, Language::kMaxListCount));
}

std::string Language::fileProblem() const {
  // A file read and kept as it stands on disk needs no second read to be judged.
  (void)read();
  // A parse without a stamp or no parse at all leads to a second read, made for its status.
  if (m_last.ini && m_last.stamp) {
    return {};
  }
  const std::string name = "the language file '" + base::shortLine(m_file.string(), 200) + "'";
  switch (base::readFileBytes(m_file, base::IniFile::kMaxFileBytes).status) {
    case base::FileBytes::Status::Read:
      break;
    case base::FileBytes::Status::Missing:
      return name + " is missing";
    case base::FileBytes::Status::Folder:
      return name + " is a folder, not a file";
    case base::FileBytes::Status::Unreadable:
      return name + " cannot be read";
    case base::FileBytes::Status::TooLarge:
      return name + " is too large (over " + std::to_string(base::IniFile::kMaxFileBytes / (1024 * 1024)) +
             " MiB): it is not read";
  }
  return {};
}

std::shared_ptr<const base::IniFile> Language::read() const {
  // A missing or unreadable file reads as empty.
  static const auto empty = std::make_shared<const base::IniFile>();
  std::error_code error;
  std::optional<Stamp> stamp;
  if (std::filesystem::is_regular_file(m_file, error)) {
    Stamp now{m_file, std::filesystem::last_write_time(m_file, error), 0};
    if (!error) {
      now.size = std::filesystem::file_size(m_file, error);
    }
    if (!error) {
      stamp = std::move(now);
    }
  }
  // The path is part of the stamp, so another file with the same time and size does not match. An
  // absent stamp never matches either.
  if (stamp && m_last.ini && m_last.stamp == stamp) {
    return m_last.ini;
  }
  // Failed attempts count too: a missing file adds one at each direct lookup.
  ++m_reads;
  base::FileBytes file = base::readFileBytes(m_file, base::IniFile::kMaxFileBytes);
  if (!file.ok()) {
    m_last = {};
    return empty;
  }
  // The stamp was taken before this read. If the file changes in between, the older stamp is kept
  // and the next lookup reads again. Snapshots still holding the previous parse are not affected.
  m_last.ini = std::make_shared<const base::IniFile>(base::IniFile::parse(file.bytes));
  // A file whose entry could not be looked at is read again at the next lookup.
  m_last.stamp = stamp;
  return m_last.ini;
}

std::string Language::GetString(std::string_view section, std::string_view key) const {
  return lookup(*read(), section, key, {});
}

std::string Language::GetStringDef(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
  return lookup(*read(), section, key, defaultValue);
}

int Language::GetListCount(std::string_view section) const {
  return listCount(*read(), section);
}

// A message the file lacks shows its number: 12 gives "Message12".
std::string Language::GetMessage(int number) const {
  const std::string n = std::to_string(number);
  return GetStringDef("Messages", "M" + n, "Message" + n);
}

std::string Language::GetMessageDef(int number, std::string_view defaultText) const {
  return GetStringDef("Messages", "M" + std::to_string(number), defaultText);
}

FormatResult Language::FormatMessage(int number, std::span<const FormatArg> args) const {
  return formatChecked(GetMessage(number), args);
}

std::string Language::FormatMessageDef(int number, std::string_view defaultFormat,
                                       std::span<const FormatArg> args) const {
  if (auto filled = formatChecked(GetMessageDef(number, defaultFormat), args); filled.ok) {
    return filled.text;
  }
  // The default has not been split yet, unlike the text from GetMessageDef. If it does not take
  // the arguments either, the result is empty.
  return formatChecked(ReadLangStr(defaultFormat), args).text;
}

Language::Snapshot Language::open() const {
  return Snapshot(*this, read());
}

std::string Language::Snapshot::GetString(std::string_view section, std::string_view key) const {
  // The texts stay those of the held parse, but the language is still read at each call.
  return m_owner.lookup(*m_ini, section, key, {});
}

std::string Language::Snapshot::GetStringDef(std::string_view section, std::string_view key,
                                             std::string_view defaultValue) const {
  return m_owner.lookup(*m_ini, section, key, defaultValue);
}

int Language::Snapshot::GetListCount(std::string_view section) const {
  return listCount(*m_ini, section);
}

}  // namespace qx::i18n

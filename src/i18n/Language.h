#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/IniFile.h"
#include "i18n/Format.h"

namespace qx::i18n {

// Every user-visible text comes from the bilingual language file: a value is one text for
// both languages, or "Russian//\ English". The file is Windows-1251; it is read and parsed
// once and kept, and read again only when it changed on disk (its size or modification time
// differ at a lookup) or another file is named, so an edited file still takes effect at
// once while a lookup costs one look at the file's entry, not a read. No lookup fails: a
// missing file, section or key gives the read's default.
class Language {
 public:
  // language: the session's current language, read at each lookup ("english" or other).
  Language(std::filesystem::path file, const std::string& language);

  [[nodiscard]] const std::filesystem::path& file() const { return m_file; }
  // What keeps the file from being read, in one English line (without the file there is no
  // other language to say it in): "the language file 'PATH' is missing", "... is too large
  // (over 4 MiB)", ...; empty when it can be read. A file that cannot be read gives no text
  // at all, so the programs say this before anything else.
  [[nodiscard]] std::string fileProblem() const;
  void setFile(std::filesystem::path file) { m_file = std::move(file); }

  // The half of a bilingual value (UTF-8) that belongs to the current language.
  [[nodiscard]] std::string ReadLangStr(std::string_view value) const;

  [[nodiscard]] std::string GetString(std::string_view section, std::string_view key) const;
  [[nodiscard]] std::string GetStringDef(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const;
  [[nodiscard]] int GetListCount(std::string_view section) const;
  [[nodiscard]] std::string GetMessage(int number) const;
  // A message with a default (itself bilingual or not) for a file that lacks it, such as
  // the language file of an earlier release.
  [[nodiscard]] std::string GetMessageDef(int number, std::string_view defaultText) const;
  // A message used as a printf-style format, filled with checked arguments.
  [[nodiscard]] FormatResult FormatMessage(int number, std::span<const FormatArg> args) const;
  // The same with a default; a text from the file that does not take the arguments gives
  // way to the default, so a faulty file shows the program's own text.
  [[nodiscard]] std::string FormatMessageDef(int number, std::string_view defaultFormat,
                                             std::span<const FormatArg> args) const;

  // The file read once, with the same lookups; for passes over many texts.
  class Snapshot {
   public:
    Snapshot(const Language& owner, std::shared_ptr<const base::IniFile> ini) : m_owner(owner), m_ini(std::move(ini)) {}
    [[nodiscard]] std::string GetString(std::string_view section, std::string_view key) const;
    [[nodiscard]] std::string GetStringDef(std::string_view section, std::string_view key,
                                           std::string_view defaultValue) const;
    [[nodiscard]] int GetListCount(std::string_view section) const;

   private:
    const Language& m_owner;
    std::shared_ptr<const base::IniFile> m_ini;
  };
  [[nodiscard]] Snapshot open() const;

  // How often the file has been read from disk (for tests of the caching).
  [[nodiscard]] int fileReads() const { return m_reads; }

  // A value is read into a buffer of 2048 characters: at most 2047 of them are seen.
  static constexpr std::size_t kMaxValueLength = 2047;
  // The most items a list section gives, whatever its Count says.
  static constexpr int kMaxListCount = 1000;

 private:
  [[nodiscard]] std::string lookup(const base::IniFile& ini, std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const;
  static int listCount(const base::IniFile& ini, std::string_view section);
  // The file as it is now: read, and parsed unless its bytes are those of the last read.
  [[nodiscard]] std::shared_ptr<const base::IniFile> read() const;

  std::filesystem::path m_file;
  const std::string& m_language;
  // What identifies a version of the file without reading it.
  struct Stamp {
    std::filesystem::path path;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Parsed {
    std::optional<Stamp> stamp;
    std::shared_ptr<const base::IniFile> ini;
  };
  mutable Parsed m_last;
  mutable int m_reads = 0;
};

// The separator between the Russian and the English half of a value.
inline constexpr std::string_view kLangSeparator = "//\\";

}  // namespace qx::i18n

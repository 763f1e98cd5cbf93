#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileRead.h"
#include "base/FileWrite.h"

namespace qx::base {

// An INI text with the rules of the Windows profile-file functions: section and key names
// match without regard to letter case, a value is the rest of the line after the first
// '=' with blanks trimmed, the first of a repeated key wins, CR LF and LF both end a line.
// Writing changes only the lines it must, so other sections, keys and comments survive.
// The text is kept as bytes; what encoding the values are in is the caller's business.
class IniFile {
 public:
  IniFile() = default;
  static IniFile parse(std::string_view text);
  // A missing or unreadable file reads as empty; status, when given, says which.
  static IniFile load(const std::filesystem::path& path, FileBytes::Status* status = nullptr);
  // No settings or language file of ours comes near this size.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  [[nodiscard]] std::optional<std::string> value(std::string_view section, std::string_view key) const;
  [[nodiscard]] bool hasSection(std::string_view section) const;
  [[nodiscard]] std::string readString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x" or "$"; anything else gives the default.
  [[nodiscard]] long long readInteger(std::string_view section, std::string_view key, long long defaultValue) const;
  // Any non-zero integer is true.
  [[nodiscard]] bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, long long value);
  void writeBool(std::string_view section, std::string_view key, bool value);

  [[nodiscard]] std::string text() const;
  // Through the one writer of saves (saveFileAtomically): false on any failure, with the
  // old file left as it was.
  [[nodiscard]] bool save(const std::filesystem::path& path,
                          std::optional<std::filesystem::perms> newFileMode = std::nullopt,
                          bool alwaysMode = false) const;

 private:
  struct Line {
    std::string raw;  // the line as it stands, without its line end
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
  };
  static Line classify(std::string raw);
  // Index of the section header line, or npos; index range of its body.
  [[nodiscard]] std::size_t findSection(std::string_view section) const;
  [[nodiscard]] std::size_t sectionEnd(std::size_t header) const;
  // The keys sorted by a hash of their section's and their own name (keys of one hash in the
  // order of the text), so that a lookup in a language file of some thousand lines looks at
  // one line, not all.
  struct Keyed {
    std::uint64_t hash = 0;
    std::uint32_t key = 0;      // the key's line
    std::uint32_t section = 0;  // its section's header line
  };
  static std::uint64_t keyHash(std::string_view section, std::string_view key);
  void index();

  std::vector<Line> m_lines;
  std::vector<Keyed> m_keys;
  std::string m_newline = "\r\n";
};

// Parses the integer forms of the profile files: optional sign, decimal digits, or "0x"/"$"
// followed by hexadecimal digits. The whole text must be the number.
std::optional<long long> parseProfileInteger(std::string_view text);

}  // namespace qx::base

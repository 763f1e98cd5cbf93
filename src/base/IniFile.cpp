/*
 * Keeps an INI text as a list of classified lines and answers lookups through a sorted table of
 * hashes over it. Parsing splits the text, classifies each line and builds the table; the read
 * functions all go through value(), the write functions through writeString(). The table holds
 * line numbers, not copies, so a change to the lines must be followed by index() before the next
 * lookup. text() joins the raw lines again, which is how comments and unknown lines survive a
 * save.
 */
#include "base/IniFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qx::base {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  return std::string(s.substr(b, e - b));
}

// ASCII letters only, independent of the locale; bytes of other letters must match exactly.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<long long> parseProfileInteger(std::string_view text) {
  std::string s = trim(text);
  if (s.empty()) {
    return std::nullopt;
  }
  bool negative = false;
  std::size_t pos = 0;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    pos = 1;
  }
  int base = 10;
  // compare accepts a position equal to the size, so a lone "-" gets past here and is turned down
  // below for want of digits.
  if (s.compare(pos, 2, "0x") == 0 || s.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  } else if (pos < s.size() && s[pos] == '$') {
    base = 16;
    pos += 1;
  }
  // A sign or prefix with nothing after it, such as "+", "0x" or "$", is not a number.
  if (pos >= s.size()) {
    return std::nullopt;
  }
  unsigned long long value = 0;
  for (; pos < s.size(); ++pos) {
    const char c = lower(s[pos]);
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    // Letters count as digits only in base 16: "-0x1F" gives 1 * 16 + 15 = 31, then -31, while
    // "1F" is rejected.
    if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (value > 0x7FFFFFFFFFFFFFFFULL) {
      return std::nullopt;
    }
  }
  const auto signedValue = static_cast<long long>(value);
  return negative ? -signedValue : signedValue;
}

IniFile::Line IniFile::classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  const std::string t = trim(line.raw);
  if (!t.empty() && t.front() == '[') {
    const auto close = t.find(']');
    if (close != std::string::npos) {
      line.kind = Line::Kind::Section;
      // The name ends at the first ']': "[ Port ] x" is section "Port", and the rest of the line
      // lives on in raw only.
      line.name = trim(std::string_view(t).substr(1, close - 1));
      return line;
    }
  }
  // A '[' line without ']' gets here too, so "[a=1" is a key named "[a". Comments and lines
  // without '=' stay Other.
  if (!t.empty() && t.front() != ';') {
    const auto eq = t.find('=');
    if (eq != std::string::npos) {
      line.kind = Line::Kind::Key;
      line.name = trim(std::string_view(t).substr(0, eq));
      line.value = trim(std::string_view(t).substr(eq + 1));
    }
  }
  return line;
}

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  // One CR LF anywhere, or no line end at all, keeps the default CR LF; text() then ends every
  // line that way, the last one included.
  if (text.find("\r\n") == std::string_view::npos && text.find('\n') != std::string_view::npos) {
    ini.m_newline = "\n";
  }
  std::size_t start = 0;
  // A line end at the very end of the text adds no empty line, because start then equals the size.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
    }
    ini.m_lines.push_back(classify(std::string(raw)));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  ini.index();
  return ini;
}

IniFile IniFile::load(const std::filesystem::path& path, FileBytes::Status* status) {
  const FileBytes file = readFileBytes(path, kMaxFileBytes);
  if (status != nullptr) {
    *status = file.status;
  }
  // A file that is too large also gives an empty IniFile; the part that was read is not parsed.
  return file.ok() ? parse(file.bytes) : IniFile{};
}

std::size_t IniFile::findSection(std::string_view section) const {
  const std::string wanted = trim(section);
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i].kind == Line::Kind::Section && sameName(m_lines[i].name, wanted)) {
      return i;
    }
  }
  return std::string::npos;
}

// The header must be a line that findSection found. The body ends before the next header of
// whatever name, or at the end of the text.
std::size_t IniFile::sectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section) {
    ++i;
  }
  return i;
}

bool IniFile::hasSection(std::string_view section) const {
  return findSection(section) != std::string::npos;
}

std::uint64_t IniFile::keyHash(std::string_view section, std::string_view key) {
  // FNV-1a over both names in lower case, a separator between them.
  std::uint64_t hash = 14695981039346656037ULL;
  const auto add = [&hash](char c) {
    hash ^= static_cast<unsigned char>(lower(c));
    hash *= 1099511628211ULL;
  };
  for (char c : section) {
    add(c);
  }
  // Without the separator, section "ab" with key "c" would hash like section "a" with key "bc".
  add('\0');
  for (char c : key) {
    add(c);
  }
  return hash;
}

void IniFile::index() {
  m_keys.clear();
  std::size_t section = std::string::npos;
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const Line& line = m_lines[i];
    if (line.kind == Line::Kind::Section) {
      // Keys above the first header belong to no section and are left out, so value() does not
      // find them.
      section = i;
    } else if (line.kind == Line::Kind::Key && section != std::string::npos) {
      m_keys.push_back(Keyed{keyHash(m_lines[section].name, line.name), static_cast<std::uint32_t>(i),
                             static_cast<std::uint32_t>(section)});
    }
  }
  // Stable: of equal hashes the earlier line stays first, and the first of a repeated key
  // is the one found.
  std::stable_sort(m_keys.begin(), m_keys.end(), [](const Keyed& a, const Keyed& b) { return a.hash < b.hash; });
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  const std::string wanted = trim(key);
  // A section that appears twice is one section, as the profile functions read it.
  const std::string wantedSection = trim(section);
  const std::uint64_t hash = keyHash(wantedSection, wanted);
  auto it =
      std::lower_bound(m_keys.begin(), m_keys.end(), hash, [](const Keyed& k, std::uint64_t h) { return k.hash < h; });
  for (; it != m_keys.end() && it->hash == hash; ++it) {
    // Different names can share a hash, so the run of equal hashes is checked by the names
    // themselves.
    if (sameName(m_lines[it->key].name, wanted) && sameName(m_lines[it->section].name, wantedSection)) {
      return m_lines[it->key].value;
    }
  }
  return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto v = value(section, key);
  // A key that is present but empty gives the empty string, not the default.
  return v ? *v : std::string(defaultValue);
}

long long IniFile::readInteger(std::string_view section, std::string_view key, long long defaultValue) const {
  auto v = value(section, key);
  if (!v) {
    return defaultValue;
  }
  return parseProfileInteger(*v).value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // The value must be a number: "true" does not parse and gives the default.
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sectionName = trim(section);
  const std::string keyName = trim(key);
  // The whole line is rebuilt, so blanks around the '=' of a replaced line are lost; the value
  // goes into raw untrimmed.
  std::string raw = keyName + "=" + std::string(value);
  std::size_t header = findSection(sectionName);
  if (header == std::string::npos) {
    // A blank line sets the new section off, unless the text is empty or already ends in one.
    if (!m_lines.empty() && !trim(m_lines.back().raw).empty()) {
      m_lines.push_back(classify(""));
    }
    m_lines.push_back(classify("[" + sectionName + "]"));
    m_lines.push_back(classify(std::move(raw)));
    index();
    return;
  }
  // Replace the first occurrence in any part of the section; otherwise append after the
  // last key line of its first part.
  for (std::size_t i = header; i < m_lines.size(); ++i) {
    // The section may have several parts, and the key may stand in a later one; appending to the
    // first part would then leave it twice.
    if (m_lines[i].kind != Line::Kind::Section || !sameName(m_lines[i].name, sectionName)) {
      continue;
    }
    const std::size_t end = sectionEnd(i);
    for (std::size_t k = i + 1; k < end; ++k) {
      if (m_lines[k].kind == Line::Kind::Key && sameName(m_lines[k].name, keyName)) {
        m_lines[k] = classify(std::move(raw));
        index();
        return;
      }
    }
  }
  std::size_t insertAt = header + 1;
  const std::size_t end = sectionEnd(header);
  for (std::size_t k = header + 1; k < end; ++k) {
    if (m_lines[k].kind == Line::Kind::Key) {
      // Blank lines and comments after the last key stay behind the new one: with the header at 4,
      // keys at 5 and 7 and a blank line at 8, the new line goes in at 8. A section without keys
      // gets it right under the header.
      insertAt = k + 1;
    }
  }
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), classify(std::move(raw)));
  index();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, long long value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& line : m_lines) {
    out += line.raw;
    out += m_newline;
  }
  return out;
}

bool IniFile::save(const std::filesystem::path& path, std::optional<std::filesystem::perms> newFileMode,
                   bool alwaysMode) const {
  return writeFileAtomically(path, text(), newFileMode, alwaysMode);
}

}  // namespace qx::base

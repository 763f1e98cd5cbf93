#include "base/IniFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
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

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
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
  if (s.compare(pos, 2, "0x") == 0 || s.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  } else if (pos < s.size() && s[pos] == '$') {
    base = 16;
    pos += 1;
  }
  if (pos >= s.size()) {
    return std::nullopt;
  }
  unsigned long long value = 0;
  for (; pos < s.size(); ++pos) {
    const char c = lower(s[pos]);
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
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
      line.name = trim(std::string_view(t).substr(1, close - 1));
      return line;
    }
  }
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
  if (text.find("\r\n") == std::string_view::npos && text.find('\n') != std::string_view::npos) {
    ini.m_newline = "\n";
  }
  std::size_t start = 0;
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
  return ini;
}

IniFile IniFile::load(const std::filesystem::path& path, FileBytes::Status* status) {
  const FileBytes file = readFileBytes(path, kMaxFileBytes);
  if (status != nullptr) {
    *status = file.status;
  }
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

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  const std::string wanted = trim(key);
  // A section that appears twice is one section, as the profile functions read it.
  const std::string wantedSection = trim(section);
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i].kind != Line::Kind::Section || !sameName(m_lines[i].name, wantedSection)) {
      continue;
    }
    const std::size_t end = sectionEnd(i);
    for (std::size_t k = i + 1; k < end; ++k) {
      if (m_lines[k].kind == Line::Kind::Key && sameName(m_lines[k].name, wanted)) {
        return m_lines[k].value;
      }
    }
  }
  return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto v = value(section, key);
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
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sectionName = trim(section);
  const std::string keyName = trim(key);
  std::string raw = keyName + "=" + std::string(value);
  std::size_t header = findSection(sectionName);
  if (header == std::string::npos) {
    if (!m_lines.empty() && !trim(m_lines.back().raw).empty()) {
      m_lines.push_back(classify(""));
    }
    m_lines.push_back(classify("[" + sectionName + "]"));
    m_lines.push_back(classify(std::move(raw)));
    return;
  }
  // Replace the first occurrence in any part of the section; otherwise append after the
  // last key line of its first part.
  for (std::size_t i = header; i < m_lines.size(); ++i) {
    if (m_lines[i].kind != Line::Kind::Section || !sameName(m_lines[i].name, sectionName)) {
      continue;
    }
    const std::size_t end = sectionEnd(i);
    for (std::size_t k = i + 1; k < end; ++k) {
      if (m_lines[k].kind == Line::Kind::Key && sameName(m_lines[k].name, keyName)) {
        m_lines[k] = classify(std::move(raw));
        return;
      }
    }
  }
  std::size_t insertAt = header + 1;
  const std::size_t end = sectionEnd(header);
  for (std::size_t k = header + 1; k < end; ++k) {
    if (m_lines[k].kind == Line::Kind::Key) {
      insertAt = k + 1;
    }
  }
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), classify(std::move(raw)));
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

namespace {

// The file a path finally names, following symbolic links (relative ones from their
// own folder); nullopt when a link cannot be read or the chain does not end.
std::optional<std::filesystem::path> followLinks(std::filesystem::path path) {
  namespace fs = std::filesystem;
  constexpr int kMaxLinks = 40;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) {
      return path;
    }
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) {
      return std::nullopt;
    }
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return std::nullopt;
}

// Removes what killed saves of this target left: temporary files older than a minute (a
// younger one may belong to a save running now in another process).
void removeStaleTemporaries(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& candidate = it->path();
    if (!isTemporaryOf(target, candidate) || !it->is_regular_file(ec)) {
      continue;
    }
    const auto written = fs::last_write_time(candidate, ec);
    if (!ec && now - written > std::chrono::minutes(1)) {
      fs::remove(candidate, ec);
    }
  }
}

}  // namespace

bool isTemporaryOf(const std::filesystem::path& target, const std::filesystem::path& candidate) {
  const std::string prefix = target.filename().string() + ".tmp";
  const std::string name = candidate.filename().string();
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool writeFileAtomically(const std::filesystem::path& requested, std::string_view bytes,
                         std::optional<std::filesystem::perms> newFileMode, bool alwaysMode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto target = followLinks(requested);
  if (!target) {
    return false;
  }
  const fs::path& path = *target;
  const auto standing = fs::status(path, ec);
  const std::optional<fs::perms> mode = !alwaysMode && !ec && fs::exists(standing)
                                            ? std::optional(standing.permissions() & fs::perms::mask)
                                            : newFileMode;
  removeStaleTemporaries(path);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::random_device rd;
  const fs::path temp = folder / (path.filename().string() + ".tmp" + std::to_string(rd() % 1000000U));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return false;
    }
    // The mode is set while the file is still empty, so that a private file's contents
    // are never readable by others, not even for a moment.
    if (mode) {
      fs::permissions(temp, *mode, fs::perm_options::replace, ec);
      if (ec) {
        out.close();
        fs::remove(temp, ec);
        return false;
      }
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace qx::base

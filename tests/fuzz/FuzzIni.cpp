// The settings and language files are text anybody can edit: parsing, the bilingual split,
// the Windows-1251 decoding and checked formatting must cope with anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Cp1251.h"
#include "base/IniFile.h"
#include "i18n/Format.h"
#include "i18n/Language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qx::base::IniFile ini = qx::base::IniFile::parse(text);
  (void)ini.readInteger("Settings", "Count", 0);
  const auto value = ini.value("Messages", "M16");
  std::string language = size % 2 == 0 ? "english" : "russian";
  const qx::i18n::Language lang("", language);
  const std::string utf8 = qx::base::cp1251ToUtf8(value.value_or(std::string(text.substr(0, 256))));
  const std::string half = lang.ReadLangStr(utf8);
  const qx::i18n::FormatArg args[] = {16LL, std::string("x")};
  (void)qx::i18n::formatChecked(half, args);
  (void)qx::base::utf8ToCp1251(text);
  ini.writeString("Settings", "Language", "english");
  (void)ini.text();
  return 0;
}

// The language file is text anyone can edit or replace with an older release's: the
// lookups, the list counts, the messages used as formats and the whole language switch of
// the window (captions, lists refilled from the file, the configuration put back into
// them) must cope with any bytes, and every text they give must be UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "TestApp.h"
#include "base/Utf8.h"
#include "i18n/Language.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t n = qx::base::utf8SequenceLength(lead);
    if ((lead & 0x80) != 0 && n == 1) {
      return false;
    }
    if (i + n > s.size()) {
      return false;
    }
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

// A text read from the file: UTF-8, and no longer than the longest value can become.
void checkText(const std::string& text) {
  check(validUtf8(text));
  check(text.size() <= 3 * qx::i18n::Language::kMaxValueLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qx::test::TestApp t;
  auto& app = t.app;
  {
    std::ofstream out(app.language.file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  app.session.language = size % 2 == 0 ? "english" : "russian";

  const auto file = app.language.open();
  for (const char* section : {"Messages", "Strings", "Header", "Controls", "Monitoring"}) {
    check(file.GetListCount(section) >= 0 && file.GetListCount(section) <= qx::i18n::Language::kMaxListCount);
  }
  checkText(file.GetString("Header", "Caption"));
  checkText(file.GetStringDef("Strings", "Str1", "по умолчанию//\\ default"));
  for (const int number : {1, 16, 20, 45}) {
    checkText(app.language.GetMessage(number));
    const qx::i18n::FormatArg args[] = {static_cast<long long>(number), std::string("10.0.0.1")};
    // The file's text may leave arguments out, or be empty: it is taken as it stands.
    check(validUtf8(app.language.FormatMessageDef(number, "%d: %s", args)));
  }

  // The user switches the window's language: everything the file gives reaches the controls.
  app.mainWindow.LangImageClick();
  for (const auto& control : app.form.controls()) {
    check(validUtf8(control->caption()));
  }
  return 0;
}

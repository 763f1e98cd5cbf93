#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "TestApp.h"
#include "i18n/Language.h"

using namespace qx;

namespace {

// The language file the build ships, read as the program reads it, in both languages.
struct ShippedLanguageFile : ::testing::TestWithParam<const char*> {
  std::string language = GetParam();
  i18n::Language file{QX_BUILT_LANG_FILE, language};
};

const std::vector<int> kMessageNumbers{0,  2,  3,  4,  5,  6,  7,  9,  10,  12,  13,  16,  18, 20, 22, 23,
                                       24, 26, 27, 28, 29, 30, 31, 32, 33,  35,  36,  37,  38, 40, 41, 42,
                                       43, 44, 45, 46, 47, 50, 51, 52, 53,  54,  55,  56,  57, 58, 59, 60,
                                       65, 66, 67, 68, 69, 70, 71, 72, 100, 101, 102, 103, 104};

}  // namespace

TEST_P(ShippedLanguageFile, HoldsEveryMessageAndCaption) {
  for (int n : kMessageNumbers) {
    EXPECT_NE(file.GetMessage(n), "Message" + std::to_string(n)) << n;
    EXPECT_FALSE(file.GetString("Messages", "M" + std::to_string(n)).empty()) << n;
  }
  for (int n = 0; n <= 59; ++n) {
    if (n == 16 || n == 27 || n == 29 || n == 42) {
      continue;  // not read
    }
    EXPECT_FALSE(file.GetString("Strings", "Str" + std::to_string(n)).empty()) << n;
  }
  for (int n = 0; n <= 23; ++n) {
    EXPECT_FALSE(file.GetString("Monitoring", "Str" + std::to_string(n)).empty()) << n;
  }
  for (const char* key : {"New_config", "Open_config", "Save_config", "Connect_device", "Monitor", "Configuration",
                          "Load_config", "Read_config", "Reset", "Update", "Cloud"}) {
    EXPECT_FALSE(file.GetString("Menu", key).empty()) << key;
  }
  for (const char* key : {"Caption", "Lang", "Close", "Minimize"}) {
    EXPECT_FALSE(file.GetString("Header", key).empty()) << key;
  }
}

TEST_P(ShippedLanguageFile, FormatsTakeTheArgumentsTheProgramSupplies) {
  const std::vector<i18n::FormatArg> number{7LL};
  EXPECT_TRUE(file.FormatMessage(16, number).ok);
  const auto snapshot = file.open();
  for (const char* key : {"Str5", "Str6", "Str7"}) {
    const auto r = i18n::formatChecked(snapshot.GetString("Monitoring", key), number);
    EXPECT_TRUE(r.ok) << key << ": " << r.error;
  }
  const std::vector<i18n::FormatArg> states{std::string("ON"), std::string("OFF"), std::string("ON")};
  const auto r = i18n::formatChecked(snapshot.GetString("Monitoring", "Str14"), states);
  EXPECT_TRUE(r.ok) << r.error;
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ShippedLanguageFile, ::testing::Values("russian", "english"));

namespace {

bool hasCyrillic(const std::string& text) {
  // Cyrillic letters are U+0400..U+04FF: UTF-8 lead bytes 0xD0..0xD3.
  for (unsigned char c : text) {
    if (c >= 0xD0 && c <= 0xD3) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(ShippedLanguageFileInTheWindow, EnglishLeavesNoRussianCaptionOrListItem) {
  test::TestApp t;
  std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng");
  t.app.mainWindow.FormShow();
  t.app.mainWindow.LangImageClick();
  ASSERT_EQ(t.app.session.language, "english");
  for (const auto& control : t.app.form.controls()) {
    EXPECT_FALSE(hasCyrillic(control->caption())) << control->name() << ": " << control->caption();
    if (const auto* list = dynamic_cast<const form::ListControl*>(control.get())) {
      for (const auto& item : list->items()) {
        EXPECT_FALSE(hasCyrillic(item)) << control->name() << ": " << item;
      }
    }
  }
  t.app.mainWindow.LangImageClick();
  EXPECT_EQ(t.app.form.label("LConfigPath").caption(), t.app.language.GetMessage(0));
  EXPECT_TRUE(hasCyrillic(t.app.form.label("LConfigPath").caption()));
}

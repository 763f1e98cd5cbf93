#pragma once

// The one fixture of the core over fakes: the whole program without a display, a port or
// a clock of its own, its files in a temporary folder.

#include <gtest/gtest.h>

#include <string>

#include "ConfigLang.h"
#include "TestApp.h"
#include "base/Cp1251.h"

namespace qx::test {

struct CoreFixture : ::testing::Test {
  TestApp t;
  app::App& app = t.app;
  form::FormModel& form = app.form;

  // The language file, written from UTF-8 text and stored as Windows-1251 as on Windows.
  void writeLanguage(const std::string& utf8) const { t.dir.write("lang_qx40.lng", base::utf8ToCp1251(utf8).bytes); }
  // The language file with the lists and messages the configuration pages use.
  void useConfigLanguage() const { t.dir.write("lang_qx40.lng", configLanguageFile()); }
  // The text of the message panel while it shows one; empty otherwise.
  [[nodiscard]] std::string shownMessage() const {
    return app.messages.shown() ? app.form.label("MESLABEL").caption() : std::string();
  }
};

}  // namespace qx::test

#pragma once

#include <string>
#include <string_view>

#include "form/FormModel.h"
#include "i18n/Language.h"
#include "shell/SessionState.h"

namespace qx::app {

// Puts the current language onto the window: header, picture hints, captions, the item
// lists of the drop-down lists and the label prefixes of the status page. Controls that
// this build does not have are passed over, so the pass works whatever pages are present.
class Captions {
 public:
  // programVersion: the configurator's own four-part version ("1.0.3.0"), as the build
  // stamps it into the executable; empty when the executable carries none.
  Captions(form::FormModel& form, shell::SessionState& session, const i18n::Language& language,
           std::string programVersion);

  void SetLanguage();
  // The caption pass has put a language on the window (the session's, "english" or other):
  // at start-up and at each switch. Texts outside the core, such as the toolkit's own,
  // follow it from here.
  form::Signal<const std::string&> languageApplied;

  // The window header: the caption text, " Kestrel QX-T402 v." and the version without
  // its last two characters (the build number).
  static std::string headerText(std::string_view caption, std::string_view version);

  // Shown as the version when the executable carries none and the language file has no
  // text for it (Header, UnknownVersion).
  static constexpr const char* kUnknownVersion = "неизвестно";

  // What a list does when the language file lacks it.
  enum class MissingList { Empty, KeepItems };
  // Every list whose items come from the language file, refilled from it (the one place
  // that knows which section fills which list). The window empties a list the file lacks;
  // the command line keeps the window's design items.
  void fillLanguageLists(const i18n::Language::Snapshot& file, MissingList missing) const;

 private:
  // Texts of controls that the tables above leave out, from the section "Controls": a key is
  // a control's name (its caption) or the name, a dot and an index: that item of a list or
  // a check list, replaced in place so the selection and the checks stay, or the heading of
  // that column of a grid. A control without a key keeps its text.
  void applyControlTexts(const i18n::Language::Snapshot& file) const;
  void setCaption(std::string_view name, const std::string& text) const;
  void setHint(std::string_view name, const std::string& text) const;
  void fillList(const i18n::Language::Snapshot& file, std::string_view section, std::string_view prefix,
                std::initializer_list<std::string_view> lists, MissingList missing) const;

  form::FormModel& m_form;
  shell::SessionState& m_session;
  const i18n::Language& m_language;
  std::string m_programVersion;
};

}  // namespace qx::app

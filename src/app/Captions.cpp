/*
 * Puts the texts of the chosen language on the form's controls: captions, hints, list items and
 * grid headings. SetLanguage drives the whole pass from one snapshot of the language file, walking
 * the tables below, which pair keys of the file with control names. Later steps build on earlier
 * ones: lists are filled before their items are renamed one by one, and texts keyed by a control's
 * own name come last, so they win over the table texts. Along the way the session receives the
 * version text and the monitor captions, and the languageApplied event ends the pass.
 */
#include "app/Captions.h"

#include <array>
#include <utility>
#include <vector>

#include "base/Utf8.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::app {
namespace {

// A hint's key in the language file, the text used when that key is absent, and the name of the
// control that shows it. The section is not stored here: SetLanguage supplies it for the whole
// table.
struct HintText {
  const char* key;
  const char* defaultText;
  const char* control;
};

// Looked up in the "Header" section.
constexpr std::array kHeaderHints{
    HintText{"Lang", "English", "LangImage"},
    HintText{"Close", "Закрыть", "CloseImage"},
    HintText{"Minimize", "Свернуть", "MinzImage"},
};

// Looked up in the "Menu" section.
constexpr std::array kMenuHints{
    HintText{"New_config", "Файл конфигурации по умолчанию", "MImage0"},
    HintText{"Open_config", "Открыть файл конфигурации", "MImage1"},
    HintText{"Save_config", "Сохранить файл конфигурации", "MImage2"},
    HintText{"Connect_device", "Удаленное конфигурирование", "MImage3"},
    HintText{"Monitor", "Мониторинг", "MImage4"},
    HintText{"Configuration", "Настройка конфигурации", "MImage5"},
    HintText{"Load_config", "Записать конфигурацию в прибор", "MImage6"},
    HintText{"Read_config", "Считать файл конфигурации", "MImage7"},
    HintText{"Reset", "Перезагрузить", "MImage8"},
    HintText{"Update", "Обновить прошивку", "MImage9"},
    HintText{"Cloud", "Облачный сервис", "MImage10"},
};

// Key number of the "Strings" section, the controls that take its text, and what is
// appended to the text of each (the number of a connection or an input).
struct StringCaption {
  int key;
  // Control name first, suffix second. Key 30 with the suffix " 2" gives CNP2 the text of "Str30"
  // followed by " 2".
  std::vector<std::pair<const char*, const char*>> controls;
};

// Keys 19 and 20 have no entry in these tables: they name the two states of an input, which are
// list items and not captions, so SetLanguage places them itself.
std::vector<StringCaption> captionsFrom0To18() {
  return {
      {0, {{"Label27", ""}}},
      {1, {{"Label13", ""}}},
      {2, {{"Label321", ""}}},
      {3, {{"Label23", ""}}},
      {4, {{"Label22", ""}}},
      {5, {{"RzGroupBox7", ""}}},
      {6, {{"UploadConfigButton", ""}}},
      {7, {{"DownloadConfigButton", ""}}},
      {8, {{"AutoSendConfig", ""}}},
      {9, {{"Label63", ""}}},
      {10, {{"RzGroupBox5", ""}}},
      {11, {{"RzGroupBox8", ""}}},
      {12, {{"Label50", ""}}},
      {13, {{"TabSheet19", ""}}},
      {14, {{"TabSheet20", ""}}},
      {15, {{"TabSheet21", ""}}},
      {17, {{"IGroup", ""}}},
      {18, {{"Label4", " 1"}, {"Label7", " 2"}}},
  };
}

std::vector<StringCaption> captionsFrom21To26() {
  return {
      {21, {{"Label14", ""}}},
      {22, {{"RS232EN", ""}, {"RS485EN", ""}, {"NTPEN", ""}}},
      {23, {{"RS232TOUSB", ""}, {"RS485TOUSB", ""}}},
      {24, {{"RS485TORS232", ""}}},
      {25, {{"RS232TORS485", ""}}},
      {26, {{"RS232TOGSM", ""}, {"RS485TOGSM", ""}}},
  };
}

std::vector<StringCaption> captionsFrom28To35() {
  return {
      {28, {{"RzGroupBox1", ""}}},
      {30, {{"CNP1", " 1"}, {"CNP2", " 2"}, {"CNP3", " 3"}}},
      {31, {{"CON_EN1", ""}, {"CON_EN2", ""}, {"CON_EN3", ""}}},
      {32, {{"Label3", ""}}},
      {33, {{"Label5", ""}, {"Label21", ""}, {"Label28", ""}}},
      {34, {{"Label17", ""}, {"Label24", ""}, {"Label29", ""}}},
      {35, {{"Label25", ""}, {"Label32", ""}}},
  };
}

std::vector<StringCaption> captionsFrom36To54() {
  return {
      {36, {{"GetPass", ""}}},
      {37, {{"Label70", ""}}},
      {38, {{"SMSFromAll", ""}}},
      {39, {{"CallFromAll", ""}}},
      {40, {{"AutoUpdate", ""}}},
      {41, {{"Label8", ""}}},
      {43, {{"SIMGROUP", ""}}},
      {44, {{"Label33", ""}}},
      {45, {{"CHGROUP", ""}}},
      {46, {{"Label45", ""}}},
      {47, {{"AGROUP", ""}}},
      {48, {{"WGROUP", ""}}},
      {49, {{"Label46", ""}}},
      {50, {{"Label47", ""}}},
      {51, {{"ASS", ""}}},
      {22, {{"NTPEN", ""}}},
      {52, {{"TabSheet5", ""}, {"SrcDestGroup", ""}}},
      {53, {{"AddSrcDest", ""}}},
      {54, {{"Panel14", ""}}},
  };
}

}  // namespace

Captions::Captions(form::FormModel& form, shell::SessionState& session, const i18n::Language& language,
                   std::string programVersion)
    : m_form(form), m_session(session), m_language(language), m_programVersion(std::move(programVersion)) {}

std::string Captions::headerText(std::string_view caption, std::string_view version) {
  // Drop the last two characters (not bytes), so a Cyrillic text loses two letters.
  std::size_t end = version.size();
  // The end > 0 checks let a version of fewer than two characters shrink to an empty text instead
  // of running below index 0.
  for (int dropped = 0; dropped < 2 && end > 0; ++dropped) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so stepping back past them lands on the
    // first byte of the character. A two-byte Cyrillic letter takes two steps and counts as one
    // dropped character.
    do {
      --end;
    } while (end > 0 && (static_cast<unsigned char>(version[end]) & 0xC0U) == 0x80U);
  }
  std::string text(caption);
  text += " Kestrel QX-T402 v.";
  text += version.substr(0, end);
  return text;
}

// A name the form does not know is skipped silently, so a misspelt entry in a table shows up as a
// caption that never changes, not as an error.
void Captions::setCaption(std::string_view name, const std::string& text) const {
  if (form::Control* control = m_form.find(name)) {
    control->setCaption(text);
  }
}

void Captions::setHint(std::string_view name, const std::string& text) const {
  if (form::Control* control = m_form.find(name)) {
    control->setHint(text);
  }
}

// Reads the items prefix0, prefix1 and so on from one section and gives the same set to each named
// list. With no entries in the section, KeepItems leaves the lists as they are, while Empty goes
// on to replace their items.
void Captions::fillList(const i18n::Language::Snapshot& file, std::string_view section, std::string_view prefix,
                        std::initializer_list<std::string_view> lists, MissingList missing) const {
  std::vector<std::string> items;
  const int count = file.GetListCount(section);
  if (count <= 0 && missing == MissingList::KeepItems) {
    return;
  }
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A missing key becomes an empty item rather than being left out, so the items after it keep
    // their index.
    items.push_back(file.GetStringDef(section, std::string(prefix) + std::to_string(i), ""));
  }
  for (std::string_view name : lists) {
    // The cast yields null both for an unknown name and for a control that is not a list; either
    // is passed over.
    if (auto* list = dynamic_cast<form::ListControl*>(m_form.find(name))) {
      list->setItems(items);
    }
  }
}

void Captions::SetLanguage() {
  // The match is exact: whatever differs from "english" shows picture 0.
  const bool english = m_session.language == "english";
  m_form.picture("LangImage").setImageIndex(english ? 1 : 0);

  const i18n::Language::Snapshot file = m_language.open();
  // Without a program version the file's "UnknownVersion" text stands in, or the built-in one if
  // the file has none. It passes through headerText as well and loses its last two characters
  // there.
  m_session.configurator_version =
      m_programVersion.empty() ? file.GetStringDef("Header", "UnknownVersion", kUnknownVersion) : m_programVersion;
  m_form.label("FormCaption")
      .setCaption(headerText(file.GetStringDef("Header", "Caption", "Конфигуратор"), m_session.configurator_version));

  for (const HintText& h : kHeaderHints) {
    setHint(h.control, file.GetStringDef("Header", h.key, h.defaultText));
  }
  for (const HintText& h : kMenuHints) {
    setHint(h.control, file.GetStringDef("Menu", h.key, h.defaultText));
  }
  setHint(shell::kFleetPicture, m_language.GetMessageDef(shell::kMessageFleetTitle, "Fleet"));
  // The fallback is the initial caption, not the current one, so a key missing from the new
  // language does not leave the previous language's text behind.
  const auto initial = shell::SessionState::initialMonitorCaptions();
  for (std::size_t i = 0; i < m_session.monitor_captions.size(); ++i) {
    m_session.monitor_captions[i] = file.GetStringDef("Monitoring", "Str" + std::to_string(i), initial[i]);
  }

  const auto applyStrings = [&](const std::vector<StringCaption>& table) {
    for (const StringCaption& entry : table) {
      const std::string text = file.GetString("Strings", "Str" + std::to_string(entry.key));
      for (const auto& [control, suffix] : entry.controls) {
        setCaption(control, text + suffix);
      }
    }
  };

  // The table captions must precede applyControlTexts, which would otherwise have its per-control
  // captions overwritten.
  applyStrings(captionsFrom0To18());
  fillLanguageLists(file, MissingList::Empty);
  // The two states of each input are replaced in place: the lists keep their length and
  // their selection.
  for (int i = 0; i < 2; ++i) {
    // "Str19" becomes item 0 and "Str20" item 1, in both lists.
    const std::string text = file.GetString("Strings", "Str" + std::to_string(19 + i));
    for (const char* name : {"IN1State", "IN2State"}) {
      if (auto* list = dynamic_cast<form::ListControl*>(m_form.find(name))) {
        list->setItem(i, text);
      }
    }
  }
  applyStrings(captionsFrom21To26());
  applyStrings(captionsFrom28To35());
  applyStrings(captionsFrom36To54());
  applyControlTexts(file);
  // Fired last, so that listeners find the form and the session already in the new language.
  languageApplied.fire(m_session.language);
}

// The two inputs have separate type sections that share the prefix "In", whereas their action
// lists are filled from one common section, as are the two operator lists and the three protocol
// lists.
void Captions::fillLanguageLists(const i18n::Language::Snapshot& file, MissingList missing) const {
  fillList(file, "Input1", "In", {"IN1TYPE"}, missing);
  fillList(file, "Input2", "In", {"IN2TYPE"}, missing);
  fillList(file, "InputAction", "IA", {"IN1ACT", "IN2ACT"}, missing);
  fillList(file, "OpList", "Op", {"OPERATOR", "OPERATOR2"}, missing);
  fillList(file, "ProtocolList", "Pr", {"CON_MODE1", "CON_MODE2", "CON_MODE3"}, missing);
  fillList(file, "LogicAction", "La", {"LaCombo"}, missing);
}

// Goes through the form's controls and looks up each by its own name in the "Controls" section. An
// empty result means there is no override, and the text already present stays.
void Captions::applyControlTexts(const i18n::Language::Snapshot& file) const {
  for (const auto& control : m_form.controls()) {
    const std::string& name = control->name();
    const std::string caption = file.GetString("Controls", name);
    if (!caption.empty()) {
      control->setCaption(caption);
    }
    // Parts are keyed by name and zero-based index: "LaCombo.2" is the third item of LaCombo. For
    // a grid the index is the column.
    const auto part = [&file, &name](int index) {
      return file.GetString("Controls", name + "." + std::to_string(index));
    };
    if (auto* list = dynamic_cast<form::ListControl*>(control.get())) {
      // Runs over the items the list holds now, so it can rename items but not add any; this is
      // why the lists are filled beforehand.
      for (int i = 0; i < list->count(); ++i) {
        if (std::string item = part(i); !item.empty()) {
          list->setItem(i, std::move(item));
        }
      }
    } else if (auto* set = dynamic_cast<form::CheckList*>(control.get())) {
      std::vector<std::string> items = set->items();
      bool renamed = false;
      for (int i = 0; i < set->count(); ++i) {
        // Comparing with the current text avoids rebuilding the list when nothing changes.
        if (std::string item = part(i); !item.empty() && item != items[static_cast<std::size_t>(i)]) {
          items[static_cast<std::size_t>(i)] = std::move(item);
          renamed = true;
        }
      }
      // New items come unchecked: the checks stay with their positions.
      if (renamed) {
        // The checks have to be read before setItems, which clears them.
        const std::vector<int> checked = set->checkedIndexes();
        set->setItems(std::move(items));
        for (int i : checked) {
          set->setChecked(i, true);
        }
      }
    } else if (auto* grid = dynamic_cast<form::Grid*>(control.get())) {
      // Row 0 is the grid's heading row.
      for (int c = 0; c < grid->columnCount(); ++c) {
        if (std::string heading = part(c); !heading.empty()) {
          grid->setCell(0, c, std::move(heading));
        }
      }
    }
  }
}

}  // namespace qx::app

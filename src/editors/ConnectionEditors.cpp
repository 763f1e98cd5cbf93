/*
 * Applies the rules that tie the connection fields together while the user edits them. The
 * constructor hooks the operator lists, the address edits and one button to their handlers, while
 * the protocol lists and numeric edits rely on the window to call theirs. The form holds all the
 * state, so each handler reads the controls anew.
 */
#include "editors/ConnectionEditors.h"

#include <algorithm>
#include <string>

#include "base/Convert.h"
#include "config/ConfigControls.h"
#include "shell/MessageNumbers.h"

namespace qx::editors {
namespace {

constexpr const char* kModeLists[] = {"CON_MODE1", "CON_MODE2", "CON_MODE3"};
// In the order of the addresses: Label43 belongs to CON_ADR2.
constexpr const char* kAddressWarnings[] = {"Label40", "Label43", "Label44"};

}  // namespace

ConnectionEditors::ConnectionEditors(form::FormModel& form, const i18n::Language& language,
                                     shell::MessagePanel& messages)
    : m_form(form), m_language(language), m_messages(messages) {
  m_form.list("OPERATOR").changed.connect([this](const form::Control&) { config::OPERATORChange(m_form, 0); });
  m_form.list("OPERATOR2").changed.connect([this](const form::Control&) { config::OPERATORChange(m_form, 1); });
  for (int k = 0; k < 3; ++k) {
    m_form.edit("CON_ADR" + std::to_string(k + 1)).changed.connect([this, k](const form::Control&) {
      addressChanged(k);
    });
  }
  m_form.button("Button5").clicked.connect([this] { Button5Click(); });
}

void ConnectionEditors::addressChanged(int connection) {
  const bool separator = m_form.edit("CON_ADR" + std::to_string(connection + 1)).text().find(':') != std::string::npos;
  // The warning shows as long as the address has no colon, so an empty address shows it too.
  m_form.label(kAddressWarnings[connection]).setVisible(!separator);
}

// Lets at most one connection use Modbus over TCP: if another list already has it, the new pick
// falls back to item 0. The check after that looks at all three lists, so MBEn is switched off
// even when the pick was just taken back.
void ConnectionEditors::CON_MODE1Click(std::string_view list) {
  auto& picked = m_form.list(list);
  if (picked.index() == config::kProtocolModbusOverTcp) {
    for (const char* other : kModeLists) {
      if (other != list && m_form.list(other).index() == config::kProtocolModbusOverTcp) {
        picked.setIndex(0);
        break;
      }
    }
  }
  const bool anyModbusOverTcp = std::any_of(std::begin(kModeLists), std::end(kModeLists), [this](const char* name) {
    return m_form.list(name).index() == config::kProtocolModbusOverTcp;
  });
  if (anyModbusOverTcp) {
    auto& engine = m_form.checkBox("MBEn");
    // The message appears only if the box was really on; it has to be read before it is cleared.
    if (engine.checked()) {
      m_messages.MessageShow(m_language.GetMessage(shell::kMessageModbusSwitchedOff));
    }
    engine.setChecked(false);
  }
}

bool ConnectionEditors::EditKeyUp(std::string_view name) {
  auto& edit = m_form.edit(name);
  const std::string& text = edit.text();
  if (text.empty()) {
    edit.setText("0");
    return false;
  }
  // Plain digits take this way whatever their length, so a number too large for 32 bits does not
  // end in the failed parse below, which leaves the text alone.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return edit.clampToMaxValue();
  }
  const auto value = base::parseDecimalInt32(text);
  if (!value) {
    // Typing goes on undisturbed: the window marks the field, and the value is refused by
    // name when it is used.
    return false;
  }
  if (edit.maxValue() && *value > *edit.maxValue()) {
    edit.setText(std::to_string(*edit.maxValue()));
    return true;
  }
  // No numeric field holds a value below 0: the rule bounds it from below too, so that
  // "-5" is never taken for what its bits would make of it.
  if (*value < 0) {
    // A negative value counts as replaced and returns true, unlike the empty field above, which
    // becomes "0" but returns false.
    edit.setText("0");
    return true;
  }
  return false;
}

void ConnectionEditors::Button5Click() {
  m_form.checkList("UPSTR").uncheckAll();
}

}  // namespace qx::editors

/*
 * Lists the settings in which two configuration images differ, as text for the user. Both images
 * are decoded in turn on one scratch form, and a Reader turns each result into a Snapshot of
 * comparable keys and display texts. The two snapshots are then walked side by side, and a pair
 * with unequal keys becomes a SettingChange. The visible window only lends its captions and list
 * items.
 */
#include "config/ConfigChanges.h"

#include <cstddef>
#include <map>

#include "config/ConfigCodec.h"
#include "config/ConfigControls.h"
#include "config/Directions.h"
#include "shell/MessageNumbers.h"

namespace qx::config {
namespace {

// A setting's value for comparison, and as the window would show it.
struct Value {
  // Decides whether two values are equal; shown plays no part in that, so two different keys may
  // look the same to the user.
  std::string key;
  std::string shown;
};

// Every setting of one decoded image, keyed by control and row.
using Snapshot = std::map<std::pair<std::string, int>, Value>;

// The configuration's passwords: compared, never shown.
bool isPassword(const std::string& name) {
  return name == "PassW" || name == "SMSPass";
}

// Drops the colon and blanks that end a caption, so "Speed: " can be joined into a longer phrase
// as "Speed".
std::string trimmedCaption(const form::Control& control) {
  std::string text = control.caption();
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The field's caption as the window names it, after the caption of the nearest group or tab
// around it that has one, so that two fields of one name ("Speed") on different tabs are
// told apart.
std::string placedCaption(const form::FormModel& window, const std::map<std::string, std::string>& parents,
                          const std::string& name) {
  std::string text = fieldCaption(window, name);
  // Climbs from parent to parent; an empty or unknown parent ends the walk with the bare field
  // caption.
  for (auto it = parents.find(name); it != parents.end() && !it->second.empty(); it = parents.find(it->second)) {
    const form::Control* group = window.find(it->second);
    const std::string around = group != nullptr ? trimmedCaption(*group) : std::string();
    if (!around.empty()) {
      // A field caption that already contains the group's is not given it a second time.
      if (text.find(around) == std::string::npos) {
        text = around + ", " + text;
      }
      break;
    }
  }
  return text;
}

// Values come from the decoded form passed to read(), wording from m_window. Both members are
// references, so the window and the language must outlive the Reader.
class Reader {
 public:
  Reader(const form::FormModel& window, const i18n::Language& language) : m_window(window), m_language(language) {}

  Snapshot read(const form::FormModel& decoded, const Directions& directions) const {
    Snapshot out;
    for (const auto& name : imageControlNames()) {
      const form::Control* control = decoded.find(name);
      if (control == nullptr) {
        continue;
      }
      if (const auto* grid = dynamic_cast<const form::Grid*>(control)) {
        // Row 0 is left out, so grid entries are numbered from 1 and row 0 in a snapshot key marks
        // a control with a single value.
        for (int r = 1; r < grid->rowCount(); ++r) {
          std::string key;
          std::string shown;
          bool empty = true;
          for (int c = 0; c < grid->columnCount(); ++c) {
            // The separator keeps cells apart: "a", "b" and "ab", "" would otherwise give one key.
            key += grid->cell(r, c) + '\x1f';
            shown += (c == 0 ? "" : " | ") + grid->cell(r, c);
            empty = empty && grid->cell(r, c).empty();
          }
          // A row of empty cells would show as bare bars, so the word for empty replaces it.
          out[{name, r}] = {key, empty ? none() : shown};
        }
      } else {
        out[{name, 0}] = value(name, *control);
      }
    }
    int row = 0;
    // Direction rows are not form controls of a fixed name; they are filed under "directions" and
    // numbered from 1.
    for (const auto& way : directions.rows()) {
      ++row;
      std::string key;
      std::string shown;
      for (const form::ComboBox* list : {&way->cb1, &way->cb2, &way->cb3, &way->cb4}) {
        // Compared by index, with -1 for no selection, so the wording of the lists has no effect
        // on the comparison.
        key += std::to_string(list->index()) + ',';
        shown += (shown.empty() ? "" : " → ") + (list->index() < 0 ? none() : list->selectedText());
      }
      out[{"directions", row}] = {key, shown};
    }
    return out;
  }

  [[nodiscard]] std::string none() const { return m_language.GetMessageDef(shell::kMessageChangeEmpty, "(empty)"); }

 private:
  Value value(const std::string& name, const form::Control& control) const {
    const form::Control* shownBy = m_window.find(name);
    if (const auto* box = dynamic_cast<const form::CheckBox*>(&control)) {
      return {box->checked() ? "1" : "0",
              m_language.GetMessageDef(box->checked() ? shell::kMessageChangeOn : shell::kMessageChangeOff,
                                       box->checked() ? "on" : "off")};
    }
    if (const auto* list = dynamic_cast<const form::ListControl*>(&control)) {
      const auto* windowList = dynamic_cast<const form::ListControl*>(shownBy);
      const int index = list->index();
      std::string shown = none();
      // The index comes from the image, the text from the window's list; if that list is missing
      // or shorter, the decoded control's own text is used.
      if (windowList != nullptr && index >= 0 && index < windowList->count()) {
        shown = windowList->items()[static_cast<std::size_t>(index)];
      } else if (index >= 0) {
        shown = list->selectedText();
      }
      return {std::to_string(index), shown};
    }
    if (const auto* checks = dynamic_cast<const form::CheckList*>(&control)) {
      const auto* windowChecks = dynamic_cast<const form::CheckList*>(shownBy);
      const auto& items = windowChecks != nullptr ? windowChecks->items() : checks->items();
      std::string key;
      std::string shown;
      // The ticked positions form the key: items 0 and 3 give "0,3,".
      for (const int i : checks->checkedIndexes()) {
        key += std::to_string(i) + ',';
        const std::string item = i < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(i)] : key;
        shown += (shown.empty() ? "" : ", ") + item;
      }
      return {key, shown.empty() ? none() : shown};
    }
    if (const auto* edit = dynamic_cast<const form::Edit*>(&control)) {
      const auto* windowEdit = dynamic_cast<const form::Edit*>(shownBy);
      // The real text stays in the key, so a new password is noticed, yet the change reads "•••• →
      // ••••".
      if (isPassword(name) || edit->secret() || (windowEdit != nullptr && windowEdit->secret())) {
        // A password is compared, never shown.
        return {edit->text(), "••••"};
      }
      return {edit->text(), edit->text().empty() ? none() : edit->text()};
    }
    // Other kinds of control give the same blank value for both images and so are not reported.
    return {};
  }

  const form::FormModel& m_window;
  const i18n::Language& m_language;
};

}  // namespace

std::vector<SettingChange> describeChanges(const form::FormModel& window, const i18n::Language& language,
                                           shell::MessagePanel& messages, const platform::Clock& clock,
                                           const ConfigImage& before, const ConfigImage& after) {
  // Each image is decoded on a form of its own: the editors stay as the user left them.
  form::FormModel scratch;
  std::vector<ControlPlace> places;
  // Also records which control lies in which, the chain that placedCaption climbs.
  addConfigControls(scratch, &places);
  std::map<std::string, std::string> parents;
  for (auto& place : places) {
    parents.emplace(std::move(place.name), std::move(place.parent));
  }
  Directions directions(scratch, language, messages);
  ConfigImage image;
  ConfigCodec codec(scratch, image, directions, clock);
  const Reader reader(window, language);
  // The codec is built on this one image object, so assigning to it selects what the next
  // WriteConfigToObjects decodes.
  image = before;
  codec.WriteConfigToObjects();
  // The snapshot has to be taken before the second decoding, which overwrites the same scratch
  // controls.
  Snapshot a = reader.read(scratch, directions);
  image = after;
  codec.WriteConfigToObjects();
  Snapshot b = reader.read(scratch, directions);
  // A baud rate is compared and shown as the number stored: decoding one that the list does
  // not hold leaves whatever the list showed before, which is not what the modem has.
  const auto storedRates = [](Snapshot& snapshot, const ConfigImage& from) {
    for (const auto& [name, rate] : storedBaudRates(from)) {
      snapshot[{name, 0}] = {std::to_string(rate), std::to_string(rate)};
    }
  };
  // Must come after both readings and before the comparison, as it replaces entries that the
  // readings made.
  storedRates(a, before);
  storedRates(b, after);

  std::vector<SettingChange> changes;
  const auto add = [&](const std::pair<std::string, int>& key, const Value& va, const Value& vb) {
    if (va.key == vb.key) {
      return;
    }
    SettingChange change{key.first, key.second, {}, va.shown, vb.shown};
    if (key.first == "directions") {
      const i18n::FormatArg args[] = {static_cast<long long>(key.second)};
      change.caption = language.FormatMessageDef(shell::kMessageChangeDirection, "Direction %d", args);
    } else {
      change.caption = placedCaption(window, parents, key.first);
      // Only grid rows have a number above 0, and they need it to tell one row of a grid from
      // another.
      if (key.second > 0) {
        const i18n::FormatArg args[] = {static_cast<long long>(key.second)};
        change.caption += ", " + language.FormatMessageDef(shell::kMessageChangeRow, "row %d", args);
      }
    }
    changes.push_back(std::move(change));
  };
  // Stands in for a side that has no such row. Its key differs from those built from indexes or
  // grid cells, so the row is reported.
  const Value absent{"\x1e", reader.none()};
  // Settings in block order; direction rows that only one side has are listed as well.
  for (const auto& name : imageControlNames()) {
    // The map sorts by name, then row, so the entries of one control lie together and start at row
    // 0 or the first after it.
    for (auto it = a.lower_bound({name, 0}); it != a.end() && it->first.first == name; ++it) {
      const auto other = b.find(it->first);
      add(it->first, it->second, other != b.end() ? other->second : absent);
    }
  }
  // Direction rows are numbered without gaps, so the first number that both sides lack is the end.
  // With two rows before and three after, row 3 is compared with absent.
  for (int row = 1;; ++row) {
    const auto ia = a.find({"directions", row});
    const auto ib = b.find({"directions", row});
    if (ia == a.end() && ib == b.end()) {
      break;
    }
    add({"directions", row}, ia != a.end() ? ia->second : absent, ib != b.end() ? ib->second : absent);
  }
  return changes;
}

// Gives, for example, "Speed: 9600 → 19200".
std::string changeLine(const SettingChange& change) {
  return change.caption + ": " + change.before + " → " + change.after;
}

}  // namespace qx::config

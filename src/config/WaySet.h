#pragma once

#include <string>

#include "config/ConfigRecords.h"
#include "form/Controls.h"

namespace qx::config {

// One direction row of the directions tab: four lists (source, process, destination,
// protocol) with their captions and a delete label. It is a model the UI draws: the
// children are form controls of their own, not registered in the window's form.
class TWaySet {
 public:
  struct Captions {
    std::string source, process, destination, protocol, remove;
  };
  explicit TWaySet(const Captions& captions);
  TWaySet(const TWaySet&) = delete;
  TWaySet& operator=(const TWaySet&) = delete;

  // list: 0 source (cb1), 1 process (cb2), 2 destination (cb3), 3 protocol (cb4).
  void ClearItems(int list);
  void AddItem(int list, std::string text);
  // Selects the four items of a record; an index beyond its list leaves no selection.
  void SetWay(const DirectionRecord& record);
  // The four selected indexes; an unselected list gives the low bits of -1.
  void GetWay(DirectionRecord& record) const;

  form::Label lb1{"lb1"};
  form::Label lb2{"lb2"};
  form::Label lb3{"lb3"};
  form::Label lb4{"lb4"};
  form::ComboBox cb1{"cb1"};
  form::ComboBox cb2{"cb2"};
  form::ComboBox cb3{"cb3"};
  form::ComboBox cb4{"cb4"};
  form::Label dl{"dl"};

 private:
  form::ComboBox& list(int index);
  // The other three lists and their captions are shown only while a source is chosen.
  void applySourceRule();
};

}  // namespace qx::config

/*
 * Builds one direction row and moves its four selections to and from a DirectionRecord. The lists
 * start with a placeholder and are refilled through ClearItems and AddItem; SetWay comes after
 * that, because a selection needs its item to exist. The source list governs the visibility of the
 * others.
 */
#include "config/WaySet.h"

namespace qx::config {

TWaySet::TWaySet(const Captions& captions) {
  lb1.setCaption(captions.source);
  lb2.setCaption(captions.process);
  lb3.setCaption(captions.destination);
  lb4.setCaption(captions.protocol);
  dl.setCaption(captions.remove);
  for (int i = 0; i < 4; ++i) {
    list(i).setItems({"---"});
    list(i).setIndex(0);
  }
  // Connected after the placeholder was selected, so the rule is applied once by hand below.
  cb1.changed.connect([this](const form::Control&) { applySourceRule(); });
  applySourceRule();
}

form::ComboBox& TWaySet::list(int index) {
  switch (index) {
    case 0:
      return cb1;
    case 1:
      return cb2;
    case 2:
      return cb3;
    default:
      return cb4;
  }
}

void TWaySet::ClearItems(int list) {
  if (list >= 0 && list < 4) {
    this->list(list).clearItems();
  }
}

void TWaySet::AddItem(int list, std::string text) {
  if (list >= 0 && list < 4) {
    this->list(list).addItem(std::move(text));
  }
}

void TWaySet::applySourceRule() {
  const bool shown = cb1.index() != 0;
  for (form::Control* c :
       {static_cast<form::Control*>(&cb2), static_cast<form::Control*>(&cb3), static_cast<form::Control*>(&cb4),
        static_cast<form::Control*>(&lb2), static_cast<form::Control*>(&lb3), static_cast<form::Control*>(&lb4)}) {
    c->setVisible(shown);
  }
}

void TWaySet::SetWay(const DirectionRecord& record) {
  cb1.setIndex(record.source);
  // Applied directly as well, so the visibility is right even if setting the source raised no
  // change.
  applySourceRule();
  // With processProtocol 0x21 this selects process 2, and protocol 1 below.
  cb2.setIndex(record.processProtocol >> 4);
  cb3.setIndex(record.destination);
  cb4.setIndex(record.processProtocol & 0x0F);
}

void TWaySet::GetWay(DirectionRecord& record) const {
  record.source = static_cast<std::uint8_t>(cb1.index());
  record.destination = static_cast<std::uint8_t>(cb3.index());
  // Each index is cut to four bits, so an unselected process or protocol is stored as 15, while
  // the source and destination bytes above become 255.
  record.processProtocol = static_cast<std::uint8_t>(((cb2.index() & 0x0F) << 4) | (cb4.index() & 0x0F));
}

}  // namespace qx::config

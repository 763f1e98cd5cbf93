#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "form/Controls.h"

namespace qx::form {

// Asking for a control that the form does not have, or under the wrong kind, is a
// programming error and says which name was asked for.
class UnknownControl : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The window's controls, each registered once under its form name. The codecs, the
// editors' rules and the handlers reach the controls through it; the UI binds to it.
class FormModel {
 public:
  FormModel() = default;
  FormModel(const FormModel&) = delete;
  FormModel& operator=(const FormModel&) = delete;

  template <class T, class... Args>
  T& add(std::string name, Args&&... args) {
    if (m_byName.count(name) != 0) {
      throw UnknownControl("control registered twice: " + name);
    }
    auto control = std::make_unique<T>(name, std::forward<Args>(args)...);
    T& ref = *control;
    ref.changed.connect([this](const Control& c) { anyChanged.fire(c); });
    m_byName.emplace(std::move(name), control.get());
    m_controls.push_back(std::move(control));
    return ref;
  }

  template <class T>
  [[nodiscard]] T& get(std::string_view name) const {
    Control* control = find(name);
    if (control == nullptr) {
      throw UnknownControl("no control named " + std::string(name));
    }
    auto* typed = dynamic_cast<T*>(control);
    if (typed == nullptr) {
      throw UnknownControl("control " + std::string(name) + " is a " + kindName(control->kind()));
    }
    return *typed;
  }

  [[nodiscard]] Control* find(std::string_view name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
  }

  [[nodiscard]] bool has(std::string_view name) const { return find(name) != nullptr; }

  // In the order of registration, which is the reading order of the window.
  [[nodiscard]] const std::vector<std::unique_ptr<Control>>& controls() const { return m_controls; }

  // Any control changed.
  Signal<const Control&> anyChanged;
  // The core asks for the keyboard focus to move to a control.
  Signal<const Control&> focusRequested;
  void requestFocus(std::string_view name) const {
    if (Control* c = find(name)) {
      focusRequested.fire(*c);
    }
  }

  CheckBox& checkBox(std::string_view name) const { return get<CheckBox>(name); }
  ComboBox& comboBox(std::string_view name) const { return get<ComboBox>(name); }
  RadioGroup& radioGroup(std::string_view name) const { return get<RadioGroup>(name); }
  ListControl& list(std::string_view name) const { return get<ListControl>(name); }
  Edit& edit(std::string_view name) const { return get<Edit>(name); }
  CheckList& checkList(std::string_view name) const { return get<CheckList>(name); }
  Grid& grid(std::string_view name) const { return get<Grid>(name); }
  Label& label(std::string_view name) const { return get<Label>(name); }
  Memo& memo(std::string_view name) const { return get<Memo>(name); }
  Picture& picture(std::string_view name) const { return get<Picture>(name); }
  Button& button(std::string_view name) const { return get<Button>(name); }
  PageControl& pages(std::string_view name) const { return get<PageControl>(name); }
  ProgressBar& progress(std::string_view name) const { return get<ProgressBar>(name); }

 private:
  std::vector<std::unique_ptr<Control>> m_controls;
  // Names are looked up far more often than controls are added: thousands of times for
  // one configuration decoded and encoded.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, Control*, NameHash, std::equal_to<>> m_byName;
};

}  // namespace qx::form

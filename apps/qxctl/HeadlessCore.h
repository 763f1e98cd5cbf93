#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/App.h"

namespace qxctl {

// The configurator's core for commands that never touch a modem or a person: no port, no
// dialogs, and a clock that is either the machine's or fixed at a given image time.
class HeadlessCore {
 public:
  // fixedTime: the image timestamp to encode (seconds as the image stores them).
  HeadlessCore(const std::string& home, std::optional<std::int64_t> fixedTime);
  ~HeadlessCore();
  HeadlessCore(const HeadlessCore&) = delete;
  HeadlessCore& operator=(const HeadlessCore&) = delete;

  qx::app::CommandFacade& app() { return *m_core; }

  // The list items from the language file (lists the file lacks keep the window's design
  // items), then the factory configuration, as the window starts. The direction rows'
  // items exist only in the language file: without them every direction would read and
  // write as none, so that is refused with a problem naming the file.
  [[nodiscard]] std::optional<std::string> startWithDefaults();

 private:
  struct Services;
  std::unique_ptr<Services> m_services;
  std::unique_ptr<qx::app::App> m_app;
  std::unique_ptr<qx::app::CommandFacade> m_core;
};

}  // namespace qxctl

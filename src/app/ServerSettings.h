#pragma once

#include <functional>
#include <string>

#include "i18n/Language.h"
#include "net/ConnectionTest.h"
#include "shell/SessionState.h"
#include "shell/Settings.h"

namespace qx::app {

// A server's address as the settings dialog shows and takes it.
struct ServerAddressText {
  std::string host;
  std::string port;
};

// The update (and file) server's and the cloud server's addresses, which config.ini's
// Address section keeps: shown, checked, taken and tried out for the settings dialog.
class ServerSettings {
 public:
  ServerSettings(shell::SessionState& session, const shell::Settings& settings, const i18n::Language& language,
                 net::ConnectionTest& test)
      : m_session(session), m_settings(settings), m_language(language), m_test(test) {}

  [[nodiscard]] ServerAddressText update() const;
  [[nodiscard]] ServerAddressText cloud() const;
  // What is wrong with an address, in the window's language; empty when it can be taken.
  [[nodiscard]] std::string problem(const ServerAddressText& address) const;
  // Takes both addresses when both are good: the services use them from now on and
  // config.ini keeps them. Returns what stops it (a bad address, a settings file that
  // cannot be written), empty when taken.
  std::string apply(const ServerAddressText& update, const ServerAddressText& cloud);
  // Connects to an address and says how it went: (text, reached). A bad address is said
  // at once without a connection.
  void test(const ServerAddressText& address, std::function<void(const std::string& text, bool reached)> done);
  void cancelTest() { m_test.cancel(); }

  // The fleet database's URL (empty: none, and no fleet page).
  [[nodiscard]] const std::string& fleetDatabase() const { return m_session.fleet_database; }
  // What is wrong with a URL, in the window's language; empty for one that may be tried
  // (sqlite:PATH, postgresql://...) or for none.
  [[nodiscard]] std::string fleetProblem(const std::string& url) const;
  // Takes the URL: the fleet page follows it (fleetChanged) and config.ini keeps it.
  // Returns what stops it, empty when taken.
  std::string applyFleetDatabase(const std::string& url);
  // The fleet database was set or cleared.
  std::function<void()> fleetChanged;

 private:
  shell::SessionState& m_session;
  const shell::Settings& m_settings;
  const i18n::Language& m_language;
  net::ConnectionTest& m_test;
};

}  // namespace qx::app

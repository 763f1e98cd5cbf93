/*
 * Turns the session's server addresses and fleet database URL into text for editing, checks edited
 * text, and puts accepted values back into the session and the settings. The checks answer with an
 * empty string for good input and otherwise with the message to show, and the two apply methods
 * pass that answer on. A refused value leaves the session untouched, whereas a failed save is
 * reported after the session has already changed. The connection test stores nothing in the
 * session and answers through its callback.
 */
#include "app/ServerSettings.h"

#include "shell/MessageNumbers.h"

namespace qx::app {

ServerAddressText ServerSettings::update() const {
  return {m_session.update_host, std::to_string(m_session.update_port)};
}

// An empty cloud host is shown as the update host, but the port is still the cloud's own.
ServerAddressText ServerSettings::cloud() const {
  return {m_session.cloud_host.empty() ? m_session.update_host : m_session.cloud_host,
          std::to_string(m_session.cloud_port)};
}

// Only the verdict matters here; the parsed port is dropped, and callers that need the number run
// the check again.
std::string ServerSettings::problem(const ServerAddressText& address) const {
  int port = 0;
  switch (net::checkServerAddress(address.host, address.port, port)) {
    case net::AddressProblem::None:
      return {};
    case net::AddressProblem::HostEmpty:
      return m_language.GetMessageDef(shell::kMessageServersHostEmpty, "Enter the server's host");
    case net::AddressProblem::HostInvalid: {
      const i18n::FormatArg args[] = {address.host};
      return m_language.FormatMessageDef(shell::kMessageServersHostInvalid, "Not a host name or IP address: %s", args);
    }
    case net::AddressProblem::PortInvalid:
      return m_language.GetMessageDef(shell::kMessageServersPortInvalid, "The port is a number from 1 to 65535");
  }
  return {};
}

std::string ServerSettings::apply(const ServerAddressText& update, const ServerAddressText& cloud) {
  // Both addresses are checked before either is stored, so a bad cloud address cannot leave a new
  // update address behind. If both are bad, the update address is the one reported.
  for (const auto* address : {&update, &cloud}) {
    if (std::string why = problem(*address); !why.empty()) {
      return why;
    }
  }
  // The loop above has already accepted both addresses, so these calls are made for the port
  // numbers alone.
  int updatePort = 0;
  int cloudPort = 0;
  (void)net::checkServerAddress(update.host, update.port, updatePort);
  (void)net::checkServerAddress(cloud.host, cloud.port, cloudPort);
  const auto trimmed = [](const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // For "  a.b " first is 2 and the last non-blank is 4, giving a length of 3. Text of blanks
    // alone has no first position and must not reach substr, which would throw.
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
  };
  m_session.update_host = trimmed(update.host);
  m_session.update_port = updatePort;
  m_session.cloud_host = trimmed(cloud.host);
  m_session.cloud_port = cloudPort;
  if (!m_settings.SaveServerAddresses(m_session)) {
    return m_language.GetMessageDef(
        shell::kMessageServersNotSaved,
        "The addresses are used until the program ends, but config.ini could not keep them");
  }
  return {};
}

namespace {

std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string ServerSettings::fleetProblem(const std::string& url) const {
  const std::string text = trimmedText(url);
  const auto begins = [&text](std::string_view head) {
    // The strict comparison refuses a bare scheme: "sqlite:" fails, "sqlite:a" passes. What
    // follows the scheme is not examined.
    return text.size() > head.size() && text.compare(0, head.size(), head) == 0;
  };
  // Empty text is accepted, as it means that no fleet database is set.
  if (text.empty() || begins("sqlite:") || begins("postgresql://") || begins("postgres://")) {
    return {};
  }
  return m_language.GetMessageDef(shell::kMessageServersFleetInvalid,
                                  "The fleet database is sqlite:FILE or postgresql://[USER@][HOST][:PORT]/NAME");
}

std::string ServerSettings::applyFleetDatabase(const std::string& url) {
  if (std::string why = fleetProblem(url); !why.empty()) {
    return why;
  }
  const std::string text = trimmedText(url);
  if (text == m_session.fleet_database) {
    return {};
  }
  m_session.fleet_database = text;
  // Called once the session holds the new value and before the save, so listeners follow the
  // change even when the settings cannot be written.
  if (fleetChanged) {
    fleetChanged();
  }
  if (!m_settings.SaveFleetDatabase(m_session)) {
    return m_language.GetMessageDef(
        shell::kMessageServersNotSaved,
        "The addresses are used until the program ends, but config.ini could not keep them");
  }
  return {};
}

void ServerSettings::test(const ServerAddressText& address,
                          std::function<void(const std::string& text, bool reached)> done) {
  int port = 0;
  // A bad address is answered at once, inside this call, and no connection is started.
  if (net::checkServerAddress(address.host, address.port, port) != net::AddressProblem::None) {
    done(problem(address), false);
    return;
  }
  m_test.start(
      address.host, static_cast<std::uint16_t>(port),
      [this, done = std::move(done)](const net::ConnectionTest::Result& result) {
        using Outcome = net::ConnectionTest::Result::Outcome;
        switch (result.outcome) {
          case Outcome::Connected:
            done(m_language.GetMessageDef(shell::kMessageServersReached, "Connected"), true);
            return;
          case Outcome::TimedOut: {
            // Whole seconds, rounded down: 5500 ms would read as 5.
            const i18n::FormatArg args[] = {static_cast<long long>(net::ConnectionTest::kTimeoutMs / 1000)};
            done(m_language.FormatMessageDef(shell::kMessageServersNoAnswer, "No answer within %d s", args), false);
            return;
          }
          case Outcome::Offline:
            done(m_language.GetMessageDef(shell::kMessageServersOffline, "This computer has no network"), false);
            return;
          case Outcome::Failed: {
            const i18n::FormatArg args[] = {result.reason};
            done(m_language.FormatMessageDef(shell::kMessageServersNotReached, "No connection: %s", args), false);
            return;
          }
        }
      });
}

}  // namespace qx::app

/*
 * Checks a typed server address and tries one TCP connection to a server. checkServerAddress works
 * on its own; in ConnectionTest the client's handlers and the timeout all lead to finish, and
 * whichever comes first gives the result. finish and cancel tear the attempt down, so later events
 * find no callback to call.
 */
#include "net/ConnectionTest.h"

#include <algorithm>
#include <cctype>

namespace qx::net {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A host name (labels of letters, digits and '-', not at a label's ends, joined by dots),
// an IPv4 address, or an IPv6 address (hexadecimal digits, colons and dots).
bool validHost(const std::string& host) {
  if (host.size() > 253) {
    return false;
  }
  if (host.find(':') != std::string::npos) {
    for (const char c : host) {
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') {
        return false;
      }
    }
    return true;
  }
  std::size_t start = 0;
  // The <= lets the loop see an empty last label: for "a." the second round starts at 2, equal to
  // the size, and the empty label is refused. For "a.b" start ends at 4, past the size of 3.
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (const char c : label) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-') {
        return false;
      }
    }
    start = dot + 1;
  }
  return true;
}

}  // namespace

AddressProblem checkServerAddress(const std::string& host, const std::string& portText, int& port) {
  const std::string name = trimmed(host);
  if (name.empty()) {
    return AddressProblem::HostEmpty;
  }
  if (!validHost(name)) {
    return AddressProblem::HostInvalid;
  }
  const std::string digits = trimmed(portText);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return AddressProblem::PortInvalid;
  }
  // At most five digits get here, so the value is at most 99999 and stoi cannot overflow; "00080"
  // gives 80 and "65536" is refused below.
  const int value = std::stoi(digits);
  if (value < 1 || value > 65535) {
    return AddressProblem::PortInvalid;
  }
  port = value;
  return AddressProblem::None;
}

void ConnectionTest::start(const std::string& host, std::uint16_t port, std::function<void(const Result&)> finished) {
  cancel();
  m_finished = std::move(finished);
  if (m_network == nullptr || !m_network->online()) {
    finish({Result::Outcome::Offline, {}});
    return;
  }
  m_client = m_network->newClient();
  m_client->setConnectedHandler([this] { finish({Result::Outcome::Connected, {}}); });
  m_client->setErrorHandler([this](int /*code*/, const std::string& reason) {
    finish({Result::Outcome::Failed, reason});
  });
  m_client->setDisconnectedHandler([this] { finish({Result::Outcome::Failed, {}}); });
  m_timeout.run(kTimeoutMs, [this] { finish({Result::Outcome::TimedOut, {}}); });
  m_client->connectTo(trimmed(host), port);
}

void ConnectionTest::cancel() {
  m_timeout.cancel();
  // Cleared before the client is closed, so nothing the closing sets off can report a result.
  m_finished = nullptr;
  if (m_client) {
    m_client->close();
    // Dropped later: this may run inside one of the client's own handlers.
    m_scheduler.singleShot(0, [client = std::shared_ptr<platform::TcpClient>(std::move(m_client))] {});
  }
}

void ConnectionTest::finish(Result result) {
  // Taken out first because cancel clears m_finished. The callback runs last, when running() is
  // already false, so it may start a new test.
  auto finished = std::move(m_finished);
  cancel();
  if (finished) {
    finished(result);
  }
}

}  // namespace qx::net

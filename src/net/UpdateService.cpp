/*
 * Asks a server one question at a time and reports the outcome through the finished signal. The
 * handlers set on the client drive it: connecting leads to a delayed request, and the bytes read
 * gather in m_reply until answered() compares them with the running version. m_request marks the
 * question in progress, and late events that find it None are ignored. Once a connection has been
 * started, its outcome passes through end(), which closes before it reports.
 */
#include "net/UpdateService.h"

#include <algorithm>

namespace qx::net {
namespace {

UpdateResult updateResult(UpdateQuestion question, UpdateResult::Outcome outcome) {
  return UpdateResult{question, outcome, {}, false, 0, {}};
}

}  // namespace

UpdateService::UpdateService(platform::NetworkAccess* network, const platform::Clock& clock,
                             platform::Scheduler& scheduler)
    : m_network(network), m_silence(clock, scheduler), m_later(scheduler), m_replyQuiet(scheduler) {}

void UpdateService::GetFirmwareVersionFromServer(const std::string& host, std::uint16_t port, int deviceType,
                                                 const FirmwareBuild& running) {
  // Checked before any member changes, so an earlier question still in progress carries on.
  if (m_network == nullptr || !m_network->online()) {
    finished.fire(updateResult(UpdateQuestion::Firmware, UpdateResult::Outcome::Offline));
    return;
  }
  m_deviceType = deviceType;
  m_running = running;
  m_request = UpdateQuestion::Firmware;
  ConnectToServer(host, port);
}

void UpdateService::GetConfiguratorVersionFromServer(const std::string& host, std::uint16_t port,
                                                     std::string configuratorVersion) {
  if (m_network == nullptr || !m_network->online()) {
    finished.fire(updateResult(UpdateQuestion::Configurator, UpdateResult::Outcome::Offline));
    return;
  }
  m_configuratorVersion = std::move(configuratorVersion);
  m_request = UpdateQuestion::Configurator;
  ConnectToServer(host, port);
}

void UpdateService::ConnectToServer(const std::string& host, std::uint16_t port) {
  // The connection of an earlier question goes without a word; the new question stands.
  CloseClientConnection();
  m_client = m_network->newClient();
  m_client->setConnectedHandler([this] { GetFWClientConnect(); });
  m_client->setDataHandler([this](std::span<const std::uint8_t> bytes) { GetFWClientRead(bytes); });
  m_client->setDisconnectedHandler([this] {
    if (m_request == UpdateQuestion::None) {
      return;
    }
    // A server that closes after its reply has said all of it.
    if (!m_reply.empty()) {
      answered();
    } else {
      end(updateResult(m_request, UpdateResult::Outcome::NoReply));
    }
  });
  m_client->setErrorHandler([this](int code, const std::string& reason) { GetFWClientError(code, reason); });
  // Armed before connecting: an error told from within connectTo() then finds a watch to stop, and
  // none is left running for an ended question.
  m_silence.arm([this] { end(updateResult(m_request, UpdateResult::Outcome::NotConnected)); });
  m_client->connectTo(host, port);
}

void UpdateService::GetFWClientConnect() {
  m_silence.stop();
  m_later.run(kRequestDelayMs, [this] {
    std::string request;
    if (m_request == UpdateQuestion::Firmware) {
      request = firmwareQuestion(m_deviceType);
    } else if (m_request == UpdateQuestion::Configurator) {
      request = std::string(kConfiguratorQuestion);
    }
    if (!request.empty() && m_client) {
      m_client->write(asBytes(request));
    }
    // The ticks count from the request, not from the connection, whose own limit was the silence
    // watch.
    m_countdown = kReplyTicks;
  });
}

void UpdateService::countdownTick() {
  if (m_countdown == 0) {
    return;
  }
  // Arriving bytes do not restart this count, so a server that keeps sending small pieces is cut
  // off at the tenth tick, with what has come taken as the answer.
  if (--m_countdown == 0) {
    if (!m_reply.empty()) {
      answered();
    } else {
      end(updateResult(m_request, UpdateResult::Outcome::NoReply));
    }
  }
}

void UpdateService::GetFWClientRead(std::span<const std::uint8_t> bytes) {
  if (m_request == UpdateQuestion::None) {
    return;
  }
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  // Without a zero byte, nul is the end and the whole piece counts; with one at index 12, 12 bytes
  // do. The subtraction cannot wrap, because a full reply is answered at once and cleared.
  const auto take = std::min<std::size_t>(static_cast<std::size_t>(nul - bytes.begin()), kMaxReply - m_reply.size());
  m_reply.append(reinterpret_cast<const char*>(bytes.data()), take);
  if (nul != bytes.end() || m_reply.size() >= kMaxReply) {
    answered();
    return;
  }
  // More may follow in the next piece: the reply is taken once the server pauses.
  m_replyQuiet.run(kReplyQuietMs, [this] { answered(); });
}

void UpdateService::answered() {
  if (m_request == UpdateQuestion::None) {
    return;
  }
  UpdateResult result = updateResult(m_request, UpdateResult::Outcome::Answered);
  // Copied, because end() clears m_reply before the result is reported.
  result.reply = m_reply;
  if (m_request == UpdateQuestion::Firmware) {
    result.newer = CompareBuildFW(result.reply, m_running);
  } else {
    result.newer = namesConfigurator(result.reply) && CompareConfiguratorVersion(result.reply, m_configuratorVersion);
  }
  end(std::move(result));
}

void UpdateService::GetFWClientError(int code, const std::string& reason) {
  UpdateResult result = updateResult(m_request, UpdateResult::Outcome::SocketError);
  result.errorCode = code;
  result.reason = reason;
  end(std::move(result));
}

// Leaves m_request as it is: ConnectToServer() calls this when the new question is already set.
void UpdateService::CloseClientConnection() {
  m_later.cancel();
  m_replyQuiet.cancel();
  m_reply.clear();
  m_silence.stop();
  m_countdown = 0;
  if (m_client) {
    m_client->close();
    // Kept until the next close: one of its handlers may be running now.
    m_retired = std::move(m_client);
  }
}

void UpdateService::end(UpdateResult result) {
  CloseClientConnection();
  // Reset before the signal fires, so that a listener may ask the next question from its handler
  // without having it wiped here.
  m_request = UpdateQuestion::None;
  if (result.question != UpdateQuestion::None) {
    finished.fire(result);
  }
}

}  // namespace qx::net

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "form/Signal.h"
#include "net/ServiceTexts.h"
#include "net/SilenceWatch.h"
#include "platform/Network.h"

namespace qx::net {

// The question in progress; its number is the offer's kind on the panel.
enum class UpdateQuestion : std::uint8_t { None = 0, Firmware = 1, Configurator = 2 };

struct UpdateResult {
  enum class Outcome {
    Answered,      // `reply` holds the name of the newest file, `newer` whether it is newer
    NoReply,       // the 10 ticks after the request passed, or the server closed without a word
    NotConnected,  // no connection within the silence limit
    SocketError,   // `errorCode` and `reason`
    Offline        // the machine reports no network: nothing was asked
  };
  UpdateQuestion question = UpdateQuestion::None;
  Outcome outcome = Outcome::Answered;
  std::string reply;
  bool newer = false;
  int errorCode = 0;
  std::string reason;
};

// The update service's two questions (the newest firmware for a modem type, the newest
// configurator), each one short dialogue on GetFWClient: connect, wait 100 ms, one request,
// one reply, close. The reply has no end mark and may come in several pieces: it is read
// until a zero byte ends it, kMaxReply bytes are there, the server closes, or no more came
// for kReplyQuietMs. A new question closes the connection of an earlier one and is kept.
class UpdateService {
 public:
  static constexpr int kRequestDelayMs = 100;
  static constexpr std::uint8_t kReplyTicks = 10;
  static constexpr int kReplyQuietMs = 500;

  UpdateService(platform::NetworkAccess* network, const platform::Clock& clock, platform::Scheduler& scheduler);
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // The firmware question, compared with the running firmware when the reply comes.
  void GetFirmwareVersionFromServer(const std::string& host, std::uint16_t port, int deviceType,
                                    const FirmwareBuild& running);
  // The configurator question, compared with this program's version.
  void GetConfiguratorVersionFromServer(const std::string& host, std::uint16_t port, std::string configuratorVersion);
  // The once-a-second tick: an unanswered question is given up after kReplyTicks.
  void countdownTick();
  void CloseClientConnection();
  // Give up a connection that does not come up within this time (default 30 s).
  void setConnectLimitMs(int ms) { m_silence.setLimitMs(ms); }

  [[nodiscard]] UpdateQuestion update_request() const { return m_request; }
  [[nodiscard]] std::uint8_t update_countdown() const { return m_countdown; }

  form::Signal<const UpdateResult&> finished;

 private:
  void ConnectToServer(const std::string& host, std::uint16_t port);
  void GetFWClientConnect();
  void GetFWClientRead(std::span<const std::uint8_t> bytes);
  void GetFWClientError(int code, const std::string& reason);
  // The reply as it stands is the answer.
  void answered();
  void end(UpdateResult result);

  platform::NetworkAccess* m_network;
  std::unique_ptr<platform::TcpClient> m_client;
  std::unique_ptr<platform::TcpClient> m_retired;
  SilenceWatch m_silence;
  Later m_later;
  Later m_replyQuiet;
  std::string m_reply;
  UpdateQuestion m_request = UpdateQuestion::None;
  std::uint8_t m_countdown = 0;
  int m_deviceType = 10;
  FirmwareBuild m_running;
  std::string m_configuratorVersion;
};

}  // namespace qx::net

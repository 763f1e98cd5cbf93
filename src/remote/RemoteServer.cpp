#include "remote/RemoteServer.h"

#include <algorithm>

#include "base/Convert.h"
#include "config/ModemModel.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "shell/MessageNumbers.h"

namespace qx::remote {
namespace {

constexpr const char* kWaitCaption = "Remote config: wait ...";
constexpr int kFirstIdentification = 1;  // seconds after a modem connects

// Event log texts.
constexpr const char* kLogConnected = "Установлено удаленное подключение, IP:";
constexpr const char* kLogReceived = "Приняты данные: ";
constexpr const char* kLogSent = "Отправлены данные: ";
constexpr const char* kLogClosed = "Удаленное соединение закрыто!";
constexpr const char* kLogError = "Ошибка удаленного подключения: ";
constexpr const char* kLogNotAllowed = "Подключение отклонено: адрес не разрешен в config.ini, IP:";
constexpr const char* kLogTooMany = "Подключение отклонено: слишком много подключений, IP:";
constexpr const char* kLogRefusedAgain = ", отклонено за минуту, раз: ";
constexpr const char* kLogSecondPeer = "Подключение не используется: прибор уже подключен, IP:";
constexpr const char* kLogIgnoredData = "Данные отброшены (подключение не используется), IP:";
constexpr const char* kLogIgnoredClosed = "Неиспользуемое подключение закрыто, IP:";
constexpr const char* kLogIdentified = "Прибор ответил на идентификацию, работа с ним, IP:";
constexpr const char* kLogCallerSilent = "Подключение закрыто: за 10 с не пришло ни одного кадра, IP:";
constexpr const char* kLogCallerJunk = "Подключение закрыто: приходят только неверные данные, IP:";
constexpr const char* kLogCallerNoIdentification = "Подключение закрыто: нет ответа на идентификацию за 10 с, IP:";
constexpr const char* kLogCallerNotNeeded = "Подключение закрыто: прибор уже подключен, IP:";

// The seconds from a caller's connection to its first identification request, and between
// requests until it answers.
constexpr int kIdentificationRepeat = 3;

// An identification the link takes for a supported modem in its application: what makes a
// caller the modem. Anything else (a bootloader cannot dial in) leaves it a caller.
bool modemIdentification(const link::FrameView& frame, const config::ModemModel& model) {
  constexpr std::uint8_t kModeApplication = 1;
  return frame.code == link::kCmdIdentify && frame.data.size() >= model.identificationLength &&
         frame.data[0] == kModeApplication && model.supports(frame.data[4] & 0x0F);
}

// A frame as the log may show it: nothing from which a secret can be computed. The
// password of command 37 and block 1 (which holds the read and SMS passwords), written or
// read, are left out with everything behind them: the rest of such a frame is fixed, so its
// CRC (and block 1's own) would give the secret back to anyone trying every value. What is
// shown is the head (magic, length, marker, code, and the index and length before a block).
std::string loggedFrame(std::span<const std::uint8_t> frame) {
  constexpr std::size_t kMarkerAt = 6;
  constexpr std::size_t kCodeAt = 7;
  constexpr std::size_t kDataAt = 8;
  constexpr const char* kOmitted = " (secret omitted)";
  if (frame.size() <= kDataAt) {
    return link::BytesToHex(frame);
  }
  const std::uint8_t code = frame[kCodeAt];
  const bool command = frame[kMarkerAt] == link::kCommandMarker;
  // Where the secret starts in the frame, when it carries one.
  std::size_t secret = 0;
  if (command && code == link::kCmdPassword) {
    secret = kDataAt;
  } else if (command && code == link::kCmdWriteBlock && frame[kDataAt] == 0) {
    secret = kDataAt + 3;  // index, length
  } else if (!command && code == link::kCmdReadBlock && frame.size() > kDataAt + 1 && frame[kDataAt + 1] == 0) {
    secret = kDataAt + 4;  // status, index, length
  }
  // A frame that ends at its CRC before any of that (a refusal without the block) has none.
  constexpr std::size_t kCrcBytes = 2;
  if (secret == 0 || frame.size() <= secret + kCrcBytes) {
    return link::BytesToHex(frame);
  }
  return link::BytesToHex(frame.first(secret)) + kOmitted;
}

}  // namespace

RemoteServer::RemoteServer(const shell::Ui& ui, link::Link& link, link::PortSearch& search,
                           const shell::Settings& settings, platform::TcpServer* tcp)
    : m_ui(ui), m_link(link), m_search(search), m_settings(settings), m_tcp(tcp) {
  m_ui.form.button("Button1").clicked.connect([this] { Button1Click(); });
  m_link.setRemoteSender([this](std::span<const std::uint8_t> frame) { return Send_gprs_data(frame); });
  m_link.setRemoteState(&m_linkState);
  // Received data is logged frame by frame, so that a password inside one can be hidden
  // however the frame was split on the way.
  m_link.setRemoteFrameSeen([this](std::span<const std::uint8_t> frame) {
    if (m_traceFrames) {
      log(kLogReceived + loggedFrame(frame));
    }
  });
  m_search.setRemotePeerAddress([this] { return peerDescription(); });
  if (m_tcp != nullptr) {
    m_tcp->setConnectionHandler(
        [this](std::unique_ptr<platform::TcpConnection> socket) { ConfServerClientConnect(std::move(socket)); });
  }
}

RemoteServer::~RemoteServer() {
  m_link.setRemoteSender(nullptr);
  m_link.setRemoteState(nullptr);
  if (m_tcp != nullptr) {
    m_tcp->setConnectionHandler(nullptr);
  }
  for (auto& connection : m_connections) {
    connection.socket->setDataHandler(nullptr);
    connection.socket->setClosedHandler(nullptr);
  }
}

std::string RemoteServer::message(int number) const {
  return m_ui.language.GetMessage(number);
}

void RemoteServer::log(const std::string& text) const {
  if (writeEventLog) {
    writeEventLog(text);
  }
}

void RemoteServer::showState(int messageNumber) {
  m_stateMessage = messageNumber;
  std::string text = message(messageNumber);
  if (messageNumber == shell::kMessageRemoteConnected) {
    text += ", IP:" + m_peer;
    if (!m_imei.empty()) {
      text += ", IMEI:" + m_imei;
    }
  }
  m_ui.form.label("ConfServState").setCaption(text);
}

void RemoteServer::showConnected() {
  showState(shell::kMessageRemoteConnected);
}

void RemoteServer::languageChanged() {
  if (m_stateMessage >= 0) {
    showState(m_stateMessage);
  }
}

std::string RemoteServer::peerDescription() const {
  return m_imei.empty() ? m_peer : m_peer + " (IMEI " + m_imei + ")";
}

void RemoteServer::Button1Click() {
  if (m_open) {
    StopConfigServer();
  } else {
    open();
  }
}

RemoteServer::OpenFailure RemoteServer::open() {
  if (m_open) {
    return OpenFailure::None;
  }
  const std::string portText = m_ui.form.edit("RconfPort").text();
  const auto typed = portText.empty() ? std::optional<std::int32_t>(0) : base::parseDecimalInt32(portText);
  // A text that is no number is as invalid as a number out of range.
  const int port = typed ? *typed : 0;
  const OpenFailure failure = listen(std::string(), port, m_settings.ReadRemoteAllow());
  switch (failure) {
    case OpenFailure::None:
    case OpenFailure::NoServer:
      break;
    case OpenFailure::SerialInUse:
      m_ui.messages.MessageShow(message(shell::kMessageRemoteWhileSerial));
      break;
    case OpenFailure::PortInvalid: {
      const i18n::FormatArg args[] = {portText};
      m_ui.messages.MessageShow(m_ui.language.FormatMessageDef(
          shell::kMessageServerPortInvalid, "The server port \"%s\" must be a number from 1 to 65535", args));
      break;
    }
    case OpenFailure::AllowInvalid: {
      const i18n::FormatArg args[] = {m_badAllowEntry};
      m_ui.messages.MessageShow(m_ui.language.FormatMessageDef(
          shell::kMessageAllowListInvalid,
          "config.ini, [Remote] Allow: \"%s\" is neither an IPv4 address nor a range (such as 10.0.0.0/8); "
          "the server was not opened",
          args));
      break;
    }
    case OpenFailure::ListenRefused: {
      const i18n::FormatArg args[] = {static_cast<long long>(port)};
      m_ui.messages.MessageShow(m_ui.language.FormatMessageDef(
          shell::kMessageServerNotOpened, "The server was not opened: port %d is in use or not allowed", args));
      break;
    }
  }
  return failure;
}

RemoteServer::OpenFailure RemoteServer::listen(const std::string& host, int port, const std::string& allow) {
  if (m_open) {
    return OpenFailure::None;
  }
  if (m_tcp == nullptr) {
    return OpenFailure::NoServer;
  }
  // The modem on the USB port is the one being worked with.
  if (m_search.state().port_found) {
    return OpenFailure::SerialInUse;
  }
  if (port < 1 || port > 65535) {
    return OpenFailure::PortInvalid;
  }
  m_badAllowEntry.clear();
  const auto parsed = AllowList::parse(allow, &m_badAllowEntry);
  if (!parsed) {
    return OpenFailure::AllowInvalid;
  }
  m_tcp->setListenAddress(host);
  if (!m_tcp->listen(static_cast<std::uint16_t>(port)) || !m_tcp->isListening()) {
    m_tcp->close();
    return OpenFailure::ListenRefused;
  }
  m_allow = *parsed;
  m_traceFrames = traceRequested || m_settings.ReadRemoteTraceFrames();
  m_refusals.clear();
  m_open = true;
  m_callersSeen = 0;
  showState(shell::kMessageServerWaiting);
  m_search.pauseSearch();
  m_search.setCaptionText(kWaitCaption);
  return OpenFailure::None;
}

void RemoteServer::endSession(SessionOutcome outcome, int errorCode) {
  SessionResult result{m_peer, m_imei, outcome, errorCode, m_sessionSeconds};
  m_sessionSeconds = 0;
  sessionEnded.fire(result);
}

void RemoteServer::StopConfigServer() {
  // Every connection is dropped without being heard from again.
  auto connections = std::move(m_connections);
  m_connections.clear();
  for (auto& connection : connections) {
    connection.socket->setDataHandler(nullptr);
    connection.socket->setClosedHandler(nullptr);
    connection.socket->close();
    m_retired.push_back(std::move(connection.socket));
  }
  if (m_tcp != nullptr) {
    m_tcp->close();
  }
  const bool wasRemote = m_linkState.client_connected;
  if (m_addressed != 0) {
    endSession(SessionOutcome::ServerStopped, 0);
  }
  m_open = false;
  m_addressed = 0;
  m_peer.clear();
  m_imei.clear();
  showState(shell::kMessageServerStopped);
  m_linkState = {};
  m_link.resetRemoteInput();
  // The remote modem is gone as one on a vanished port would be (its pages disabled, an
  // exchange under way ends as link lost), and the serial search runs again.
  if (wasRemote) {
    m_search.ClosePortConnection();
  } else {
    m_search.startSearch();
  }
}

RemoteServer::Connection* RemoteServer::find(int id) {
  const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [id](const Connection& connection) { return connection.id == id; });
  return it == m_connections.end() ? nullptr : &*it;
}

void RemoteServer::ConfServerClientConnect(std::unique_ptr<platform::TcpConnection> socket) {
  const std::string peer = socket->peerAddress();
  if (!m_open) {
    socket->close();
    m_retired.push_back(std::move(socket));
    return;
  }
  if (!m_allow.allows(peer)) {
    refused(kLogNotAllowed, peer);
    socket->close();
    m_retired.push_back(std::move(socket));
    return;
  }
  if (m_connections.size() >= kMaxConnections) {
    refused(kLogTooMany, peer);
    socket->close();
    m_retired.push_back(std::move(socket));
    return;
  }
  const int id = m_nextId++;
  socket->setDataHandler([this, id](std::span<const std::uint8_t> bytes) { ConfServerClientRead(id, bytes); });
  socket->setClosedHandler([this, id](int errorCode, const std::string&) { ConfServerClientClosed(id, errorCode); });
  m_connections.push_back(Connection{id, peer, std::move(socket)});
  ++m_callersSeen;

  if (m_linkState.client_connected) {
    // One modem is addressed; another caller is held but never heard.
    log(kLogSecondPeer + peer);
    return;
  }
  // A caller: the page still waits for the modem until one identifies itself.
  log(kLogConnected + peer);
}

void RemoteServer::ConfServerClientRead(int id, std::span<const std::uint8_t> bytes) {
  Connection* connection = find(id);
  if (connection == nullptr || bytes.empty()) {
    return;
  }
  if (id != m_addressed) {
    if (!m_linkState.client_connected && !m_stopPending) {
      callerRead(*connection, bytes);
    } else if (!connection->dataLogged) {
      connection->dataLogged = true;
      log(kLogIgnoredData + connection->peer);
    }
    return;
  }
  if (arriving) {
    arriving();
  }
  // Through the link's reassembly buffer: a frame split across reads is joined.
  m_link.ReceiveRemote(bytes);
  if (received) {
    received();
  }
}

void RemoteServer::callerRead(Connection& caller, std::span<const std::uint8_t> bytes) {
  caller.received += bytes.size();
  // The caller's answer, and the frames that came behind it in the same read.
  std::vector<std::uint8_t> answer;
  bool answered = false;
  caller.input->ScanFrames(bytes, [&](const link::FrameView& frame) {
    caller.framed += frame.bytes.size();
    if (!answered && caller.asked && modemIdentification(frame, m_search.model())) {
      answered = true;
    }
    if (answered) {
      answer.insert(answer.end(), frame.bytes.begin(), frame.bytes.end());
    }
  });
  if (answered) {
    const auto held = caller.input->pending();
    answer.insert(answer.end(), held.begin(), held.end());
    address(caller, answer);
    return;
  }
  const std::size_t junk = caller.received - caller.framed - caller.input->pendingBytes();
  if (junk > kMaxCallerJunk) {
    dropCaller(caller.id, kLogCallerJunk + caller.peer);
  }
}

void RemoteServer::address(Connection& caller, std::span<const std::uint8_t> answer) {
  m_addressed = caller.id;
  m_peer = caller.peer;
  m_imei.clear();
  m_sessionSeconds = 0;
  caller.input.reset();
  showConnected();
  log(kLogIdentified + caller.peer);
  // Its answer is the first frame of the remote link: from now on commands go to it, with
  // the link's GPRS times.
  m_linkState.client_connected = true;
  m_linkState.remote_mode = true;
  if (arriving) {
    arriving();
  }
  // The identification it answered went out here, not through the link: the link takes the
  // answer as the reply to it.
  m_link.acceptRemoteCaller(answer);
  if (received) {
    received();
  }
}

void RemoteServer::dropCaller(int id, const std::string& logLine) {
  const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [id](const Connection& connection) { return connection.id == id; });
  if (it == m_connections.end() || id == m_addressed) {
    return;
  }
  log(logLine);
  // Its handlers may be running now: the closed socket is released at the next tick, and
  // whatever it still reports finds no connection of that id.
  it->socket->close();
  m_retired.push_back(std::move(it->socket));
  m_connections.erase(it);
}

void RemoteServer::callersTick() {
  std::vector<int> ids;
  for (const auto& connection : m_connections) {
    if (connection.id != m_addressed) {
      ids.push_back(connection.id);
    }
  }
  for (const int id : ids) {
    Connection* caller = find(id);
    if (caller == nullptr) {
      continue;
    }
    ++caller->seconds;
    if (caller->seconds >= kCallerSeconds) {
      const char* why = m_linkState.client_connected ? kLogCallerNotNeeded
                        : caller->received == 0      ? kLogCallerSilent
                        : caller->framed == 0        ? kLogCallerJunk
                                                     : kLogCallerNoIdentification;
      dropCaller(id, why + caller->peer);
      continue;
    }
    const bool identify = caller->seconds >= kFirstIdentification &&
                          (caller->seconds - kFirstIdentification) % kIdentificationRepeat == 0;
    if (identify && !m_linkState.client_connected && !m_stopPending) {
      caller->socket->write(m_identification.build(link::kCmdIdentify, {}));
      caller->asked = true;
    }
  }
}

void RemoteServer::ConfServerClientClosed(int id, int errorCode) {
  const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [id](const Connection& connection) { return connection.id == id; });
  if (it == m_connections.end()) {
    return;
  }
  const std::string peer = it->peer;
  // Released later: this runs inside the connection's own handler.
  m_retired.push_back(std::move(it->socket));
  m_connections.erase(it);
  if (id != m_addressed) {
    log(kLogIgnoredClosed + peer);
    return;
  }
  m_addressed = 0;
  endSession(errorCode == 0 ? SessionOutcome::ModemClosed : SessionOutcome::ConnectionLost, errorCode);
  if (errorCode == 0) {
    log(kLogClosed);
    m_ui.messages.MessageShow(message(shell::kMessageRemoteClosed));
  } else {
    log(kLogError + std::to_string(errorCode));
    if (errorCode == platform::kConnectionResetByPeer) {
      m_ui.messages.MessageShow(message(shell::kMessageRemoteReset));
    }
  }
  // The modem is gone whatever ended its connection: the server stops a second later.
  m_stopPending = true;
  if (linkDropped) {
    linkDropped();
  }
}

int RemoteServer::Send_gprs_data(std::span<const std::uint8_t> frame) {
  if (!m_open) {
    return 0;
  }
  Connection* connection = m_addressed != 0 ? find(m_addressed) : nullptr;
  if (connection == nullptr) {
    return static_cast<int>(m_connections.size());
  }
  const int sent = connection->socket->write(frame);
  if (m_traceFrames) {
    log(kLogSent + loggedFrame(frame));
  }
  return sent;
}

void RemoteServer::refused(const char* reason, const std::string& peer) {
  const auto [entry, first] = m_refusals.try_emplace({reason, peer});
  if (first) {
    log(reason + peer);
  } else {
    ++entry->second.unlogged;
  }
}

void RemoteServer::refusalsTick() {
  for (auto it = m_refusals.begin(); it != m_refusals.end();) {
    if (--it->second.secondsLeft > 0) {
      ++it;
      continue;
    }
    if (it->second.unlogged == 0) {
      // A minute without a refusal: the next one is logged at once.
      it = m_refusals.erase(it);
      continue;
    }
    log(it->first.first + it->first.second + kLogRefusedAgain + std::to_string(it->second.unlogged));
    it->second = Refusals{};
    ++it;
  }
}

void RemoteServer::secondTick() {
  m_retired.clear();
  refusalsTick();
  if (m_addressed != 0) {
    ++m_sessionSeconds;
  }
  if (m_stopPending) {
    m_stopPending = false;
    StopConfigServer();
    return;
  }
  callersTick();
}

void RemoteServer::statusReported() {
  if (m_addressed == 0 || !m_linkState.remote_mode || !imei) {
    return;
  }
  const std::string reported = imei();
  if (reported.empty() || reported == m_imei) {
    return;
  }
  m_imei = reported;
  showConnected();
  m_search.refreshCaption();
}

}  // namespace qx::remote

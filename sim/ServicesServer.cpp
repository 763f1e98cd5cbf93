/*
 * Answers two small text dialogues over TCP: one names and sends the newest firmware or
 * configurator file of a folder, the other stores and returns configuration files by numeric key.
 * An accepting thread polls both listening sockets and a wake-up pipe and hands each connection to
 * a detached thread. Requests may come in pieces, so each dialogue gathers them in a string and
 * acts once it recognises a whole one. Stopping relies on a shared flag that the waits check at
 * short intervals, and on a count of running connections that must reach zero before the listening
 * descriptors are closed.
 */
#include "sim/ServicesServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/FileRead.h"
#include "base/IniFile.h"
#include "sim/FirmwareFile.h"

namespace qx::sim {
namespace {

// Bounds what a client can make the server hold while a request or a closing word is still
// incomplete.
constexpr std::size_t kMaxRequest = 4096;
constexpr std::size_t kMaxFile = 64U * 1024U * 1024U;
// A client that sends nothing for this long ends its connection, in the middle of an upload as
// well.
constexpr int kDialogueMs = 60'000;
// The firmware question has no terminator: it is taken when the client pauses this long.
constexpr int kQuestionQuietMs = 50;
// Between a header and its bytes, so that the header comes alone in its read.
constexpr int kHeaderPauseMs = 50;

constexpr std::string_view kFirmwareQuestion = "Get_FW,type=";
constexpr std::string_view kConfiguratorQuestion = "Get_CONFUPD:Wayfinder#";
constexpr std::string_view kGetFile = "GetFile=";

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, so callers check with digits() first. Nine digits give at most 999999999,
// which fits an int; later digits are ignored.
int number(std::string_view text) {
  int n = 0;
  for (const char c : text.substr(0, 9)) {
    n = n * 10 + (c - '0');
  }
  return n;
}

// A name the services serve: a file of the folder itself, never a path.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Dotted version numbers, compared as numbers.
std::vector<int> versionNumbers(std::string_view text) {
  // "1.10.2" gives {1, 10, 2}. An empty part, as in "1..2" or "1.", makes the whole result empty,
  // which callers take as no version.
  std::vector<int> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const auto part = text.substr(start, dot - start);
    if (!digits(part)) {
      return {};
    }
    parts.push_back(number(part));
    // After the last part dot equals text.size(), so start passes the end and the loop stops. A
    // trailing dot leaves start equal to the size, which runs one more pass and rejects the empty
    // part.
    start = dot + 1;
  }
  return parts;
}

std::optional<std::vector<int>> configuratorVersion(std::string_view name) {
  if (name.find("KV") == std::string_view::npos) {
    return std::nullopt;
  }
  const auto v = name.find("_v");
  const auto e = name.rfind(".e");
  // The extension must begin at or after the end of "_v", or the length computed below would wrap
  // around. For "KV_v1.10.exe", v is 2 and e is 8, so four characters from position 4 are taken:
  // "1.10".
  if (v == std::string_view::npos || e == std::string_view::npos || e < v + 2) {
    return std::nullopt;
  }
  auto parts = versionNumbers(name.substr(v + 2, e - v - 2));
  if (parts.empty()) {
    return std::nullopt;
  }
  return parts;
}

// One connection: reads with time-outs that notice the server stopping, writes whole.
class Connection {
 public:
  // Quiet means the time ran out with the connection still open; Closed covers the peer's end, a
  // receive error and the server stopping.
  enum class Read { Data, Quiet, Closed };
  Connection(int fd, const std::atomic<bool>& stopping) : m_fd(fd), m_stopping(stopping) {}
  ~Connection() { ::close(m_fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Appends to `into` whatever one receive yields, so callers can build up a request over several
  // calls.
  Read read(std::string& into, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_stopping) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        return Read::Quiet;
      }
      pollfd p{m_fd, POLLIN, 0};
      // Waiting at most 100 ms at a time lets the loop see m_stopping soon, however long the
      // caller's time-out is.
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) {
        continue;
      }
      char buffer[8192];
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return Read::Closed;
      }
      into.append(buffer, static_cast<std::size_t>(n));
      return Read::Data;
    }
    return Read::Closed;
  }

  bool send(std::string_view bytes, long bytesPerSecond = 0) {
    // A paced send goes out in tenths of a second: 9600 bytes per second become pieces of 960 with
    // 100 ms between them. The minimum of one byte keeps very low rates moving.
    const std::size_t piece = bytesPerSecond > 0 ? std::max<std::size_t>(1, bytesPerSecond / 10) : bytes.size();
    while (!bytes.empty() && !m_stopping) {
      const auto chunk = bytes.substr(0, piece);
      std::size_t sent = 0;
      while (sent < chunk.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the whole process.
        const ssize_t n = ::send(m_fd, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) {
          pollfd p{m_fd, POLLOUT, 0};
          ::poll(&p, 1, 100);
          continue;
        }
        if (n <= 0) {
          return false;
        }
        sent += static_cast<std::size_t>(n);
      }
      bytes.remove_prefix(chunk.size());
      if (bytesPerSecond > 0 && !bytes.empty()) {
        pause(100);
      }
    }
    return bytes.empty();
  }

  // Waits until `text` has come (true), or the client closes or stays quiet (false).
  bool await(std::string_view text) {
    // Input is gathered here so that a word split between two reads is still found. The caller
    // does not get these bytes, which suits its use as the last step of a dialogue.
    std::string seen;
    while (seen.find(text) == std::string::npos) {
      if (read(seen, kDialogueMs) != Read::Data || seen.size() > kMaxRequest) {
        return false;
      }
    }
    return true;
  }

  void pause(int ms) const {
    for (int waited = 0; waited < ms && !m_stopping; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, ms - waited)));
    }
  }

 private:
  int m_fd;
  const std::atomic<bool>& m_stopping;
};

int listenOn(const std::string& host, int port, int& bound, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Only a dotted address passes; a host name is refused, since nothing is looked up here.
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    error = "'" + host + "' is not an IPv4 address";
    ::close(fd);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    error = "port " + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // With port 0 the system has picked one by now, so the real number is read back from the socket.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound = ntohs(address.sin_port);
  return fd;
}

}  // namespace

std::optional<FirmwareName> parseFirmwareName(std::string_view name) {
  const auto fw = name.find("fw");
  if (fw == std::string_view::npos) {
    return std::nullopt;
  }
  // Both lambdas below consume `rest` from the front, so the order of their calls is the grammar
  // of the name. "fw3_0012_0140_07.bin" gives {3, 12, 140, 7}; what follows the last field is
  // ignored.
  std::string_view rest = name.substr(fw + 2);
  const auto field = [&rest](std::size_t width) -> std::optional<int> {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
      ++n;
    }
    // All adjoining digits are counted before the width is compared, so "00123" fails a four-digit
    // field instead of being cut. Width 0 accepts one to five digits.
    if (n == 0 || n > 5 || (width != 0 && n != width)) {
      return std::nullopt;
    }
    const int value = number(rest.substr(0, n));
    rest.remove_prefix(n);
    return value;
  };
  const auto underscore = [&rest] {
    if (rest.empty() || rest.front() != '_') {
      return false;
    }
    rest.remove_prefix(1);
    return true;
  };
  const auto v = field(0);
  if (!v || !underscore()) {
    return std::nullopt;
  }
  const auto b1 = field(4);
  if (!b1 || !underscore()) {
    return std::nullopt;
  }
  const auto b2 = field(4);
  if (!b2 || !underscore()) {
    return std::nullopt;
  }
  const auto h = field(2);
  if (!h) {
    return std::nullopt;
  }
  return FirmwareName{*v, *b1, *b2, *h};
}

std::string newestFirmware(const std::filesystem::path& dir, int type) {
  std::string best;
  std::optional<std::tuple<int, int, int, int>> bestVersion;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    const auto f = parseFirmwareName(name);
    if (!f || !entry.is_regular_file(ec)) {
      continue;
    }
    const auto file = base::readFileBytes(entry.path(), kFirmwareHeaderSize);
    const auto header = parseFirmwareHeader(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()));
    // Only the low nibbles are compared, so a request for type 19 (0x13) also matches a header
    // type of 3. The type comes from the file's contents, not from its name.
    if (!header || (header->hardwareType & 0x0F) != (type & 0x0F)) {
      continue;
    }
    const auto version = std::make_tuple(f->version, f->build1, f->build2, f->last);
    // Versions compare field by field from the left. Equal ones are settled by the greater name,
    // so the answer does not depend on the order in which the directory lists its files.
    if (!bestVersion || version > *bestVersion || (version == *bestVersion && name > best)) {
      bestVersion = version;
      best = name;
    }
  }
  return best;
}

std::string newestConfigurator(const std::filesystem::path& dir) {
  std::string best;
  std::vector<int> bestVersion;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    const auto version = configuratorVersion(name);
    // The vectors compare element by element, so {1, 10} beats {1, 9}, and {1, 2, 0} beats {1, 2}.
    if (version && entry.is_regular_file(ec) && (best.empty() || *version > bestVersion)) {
      bestVersion = *version;
      best = name;
    }
  }
  return best;
}

ServicesServer::ServicesServer(ServicesOptions options) : m_options(std::move(options)) {}

ServicesServer::~ServicesServer() {
  stop();
}

bool ServicesServer::start(std::string& error) {
  if (m_options.updatePort >= 0) {
    m_updateFd = listenOn(m_options.host, m_options.updatePort, m_updatePortBound, error);
    if (m_updateFd < 0) {
      error = "update service: " + error;
      return false;
    }
  }
  if (m_options.cloudPort >= 0) {
    m_cloudFd = listenOn(m_options.host, m_options.cloudPort, m_cloudPortBound, error);
    if (m_cloudFd < 0) {
      error = "cloud: " + error;
      // The update socket may already be listening; stop() closes it and copes with a thread and a
      // pipe that were never made.
      stop();
      return false;
    }
  }
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    stop();
    return false;
  }
  m_acceptor = std::thread([this] { acceptLoop(); });
  return true;
}

// The order matters: raise the flag, wake the acceptor, join it, then wait for the connections.
// Once the acceptor has ended nothing can raise m_active, so zero is final and the descriptors can
// be closed. A second call finds nothing left to do.
void ServicesServer::stop() {
  m_stopping = true;
  if (m_wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(m_wake[1], &byte, 1);
  }
  if (m_acceptor.joinable()) {
    m_acceptor.join();
  }
  {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_active == 0; });
  }
  for (int* fd : {&m_updateFd, &m_cloudFd, &m_wake[0], &m_wake[1]}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

void ServicesServer::say(const std::string& line) {
  if (log) {
    log(line);
  }
}

void ServicesServer::acceptLoop() {
  while (!m_stopping) {
    // Slot 0 only wakes the poll so that the loop condition is checked again. A service that is
    // not served has descriptor -1, which poll ignores and reports with no events.
    pollfd p[3] = {{m_wake[0], POLLIN, 0}, {m_updateFd, POLLIN, 0}, {m_cloudFd, POLLIN, 0}};
    if (::poll(p, 3, -1) < 0 && errno != EINTR) {
      return;
    }
    for (int k = 1; k < 3; ++k) {
      if ((p[k].revents & POLLIN) == 0) {
        continue;
      }
      const int fd = ::accept4(p[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        continue;
      }
      {
        const std::lock_guard lock(m_mutex);
        // Counted before the thread exists, so stop() cannot miss a connection that was accepted
        // but has not begun to run.
        ++m_active;
      }
      std::thread([this, fd, k] {
        k == 1 ? serveUpdate(fd) : serveCloud(fd);
        // The handler has closed its socket by now. Notifying under the lock keeps stop() from
        // returning, and the server from being destroyed, while this thread still uses m_ended.
        const std::lock_guard lock(m_mutex);
        --m_active;
        m_ended.notify_all();
      }).detach();
    }
  }
}

void ServicesServer::serveUpdate(int fd) {
  Connection c(fd, m_stopping);
  std::string request;
  while (true) {
    if (c.read(request, kDialogueMs) != Connection::Read::Data) {
      return;
    }
    // Requests are still read and dropped, so the client sees an open connection that gives no
    // answer.
    if (m_options.silent) {
      request.clear();
      continue;
    }
    if (request.starts_with(kFirmwareQuestion)) {
      while (c.read(request, kQuestionQuietMs) == Connection::Read::Data && request.size() < kMaxRequest) {
      }
      const auto typeText = std::string_view(request).substr(kFirmwareQuestion.size());
      // Anything but plain digits after the prefix, a line end included, becomes -1 and is
      // answered as having no firmware.
      const int type = digits(typeText) ? number(typeText) : -1;
      const std::string name = type < 0 ? std::string() : newestFirmware(m_options.filesDir, type);
      say("update: " + request + " -> " + (name.empty() ? "no firmware" : name));
      c.send(name.empty() ? "nofirmware" : name);
      request.clear();
    } else if (request == kConfiguratorQuestion) {
      const std::string name = newestConfigurator(m_options.filesDir);
      say("update: " + request + " -> " + (name.empty() ? "no configurator" : name));
      c.send(name.empty() ? "noconfigurator" : name);
      request.clear();
    } else if (request.starts_with(kGetFile) && request.find('#') != std::string::npos) {
      // The name lies between the prefix and the first '#': "GetFile=a.bin#" gives "a.bin".
      const std::string name = request.substr(kGetFile.size(), request.find('#') - kGetFile.size());
      request.clear();
      const auto path = m_options.filesDir / name;
      // The disk is read only when the name is plain, so a request with a separator or ".." cannot
      // reach outside filesDir.
      const auto file = plainName(name) ? base::readFileBytes(path, kMaxFile) : base::FileBytes{};
      if (!plainName(name) || !file.ok()) {
        say("download: " + name + " -> file not exists");
        c.send("file not exists");
        continue;
      }
      say("download: " + name + " -> " + std::to_string(file.bytes.size()) + " bytes");
      c.send("file#" + name + "#" + std::to_string(file.bytes.size()) + "#");
      c.pause(kHeaderPauseMs);
      c.send(file.bytes, m_options.bytesPerSecond);
      // The connection carries one file: after the transfer it closes, whether or not the client
      // confirms.
      say(c.await("EndTransfer") ? "download: EndTransfer" : "download: no EndTransfer");
      return;
    } else if (!std::string_view(kFirmwareQuestion).starts_with(request) &&
               !std::string_view(kConfiguratorQuestion).starts_with(request) &&
               !(request.starts_with(kGetFile) || std::string_view(kGetFile).starts_with(request))) {
      // Reached only when the text can no longer grow into a known request. A beginning such as
      // "Get_" matches no branch and stays in the buffer for the next read.
      say("update: unknown request");
      request.clear();
    } else if (request.size() > kMaxRequest) {
      // An unfinished request, such as "GetFile=" with no '#', may grow only up to the limit.
      return;
    }
  }
}

void ServicesServer::serveCloud(int fd) {
  Connection c(fd, m_stopping);
  std::string request;
  while (true) {
    if (c.read(request, kDialogueMs) != Connection::Read::Data) {
      return;
    }
    if (m_options.silent) {
      request.clear();
      continue;
    }
    if (request.starts_with("file#")) {
      // The header is "file#KEY#SIZE#" with the content right behind it. In
      // "file#123456789012345#2048#" the key ends at 20 and the size at 25.
      const auto keyEnd = request.find('#', 5);
      const auto sizeEnd = keyEnd == std::string::npos ? keyEnd : request.find('#', keyEnd + 1);
      if (sizeEnd == std::string::npos) {
        if (request.size() > kMaxRequest) {
          return;
        }
        continue;
      }
      const std::string key = request.substr(5, keyEnd - 5);
      const std::string sizeText = request.substr(keyEnd + 1, sizeEnd - keyEnd - 1);
      // Eight digits stay within what number() reads in full. A malformed or longer size becomes 0
      // and is refused below together with a true zero.
      const std::size_t size =
          digits(sizeText) && sizeText.size() <= 8 ? static_cast<std::size_t>(number(sizeText)) : 0;
      // The key becomes a file name, so allowing digits only keeps separators and dots out of the
      // path.
      if (!digits(key) || key.size() > 15 || size == 0 || size > kMaxFile) {
        say("cloud: refused upload header");
        return;
      }
      // The read that completed the header may already have brought the first content bytes.
      std::string bytes = request.substr(sizeEnd + 1);
      while (bytes.size() < size) {
        if (c.read(bytes, kDialogueMs) != Connection::Read::Data) {
          say("cloud: upload for " + key + " ended early");
          return;
        }
      }
      // Bytes beyond the announced size are dropped, not taken as the start of another request.
      bytes.resize(size);
      std::error_code ec;
      std::filesystem::create_directories(m_options.storeDir, ec);
      if (!base::writeFileAtomically(m_options.storeDir / (key + ".fcg"), bytes)) {
        say("cloud: cannot store " + key);
        return;
      }
      say("cloud: stored " + std::to_string(size) + " bytes for " + key);
      // Unlike a download, an upload leaves the connection open, so another request may follow.
      c.send("EndTransfer");
      request.clear();
    } else if (request.starts_with("download#") && request.find('#', 9) != std::string::npos) {
      const std::string key = request.substr(9, request.find('#', 9) - 9);
      request.clear();
      // A key that is not one to fifteen digits is never looked up; it gets the same "notexists#"
      // as a key with no file.
      const auto file = digits(key) && key.size() <= 15
                            ? base::readFileBytes(m_options.storeDir / (key + ".fcg"), kMaxFile)
                            : base::FileBytes{base::FileBytes::Status::Missing, {}};
      if (!file.ok()) {
        say("cloud: nothing for " + key);
        c.send("notexists#");
        continue;
      }
      say("cloud: sending " + std::to_string(file.bytes.size()) + " bytes for " + key);
      c.send("file#" + key + ".fcg#" + std::to_string(file.bytes.size()) + "#");
      c.pause(kHeaderPauseMs);
      c.send(file.bytes, m_options.bytesPerSecond);
      say(c.await("endtransfer#") ? "cloud: endtransfer" : "cloud: no endtransfer");
      return;
    } else if (!std::string_view("download#").starts_with(request.substr(0, 9)) &&
               !std::string_view("file#").starts_with(request.substr(0, 5))) {
      say("cloud: unknown request");
      // Only the leading characters were compared, so a partial "downl" or a "download#" whose key
      // is incomplete is kept, and any other text is discarded here.
      request.clear();
    } else if (request.size() > kMaxRequest) {
      return;
    }
  }
}

}  // namespace qx::sim

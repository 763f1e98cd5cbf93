#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "form/Signal.h"
#include "net/DownloadState.h"
#include "net/SilenceWatch.h"
#include "platform/Network.h"

namespace qx::net {

struct DownloadResult {
  enum class Outcome {
    Stored,        // `path` holds the file
    NotOnServer,   // "file not exists"
    NameRefused,   // the header's path ends in no name that may be stored (`fileName` as it came)
    SizeRefused,   // the header's size is not 1 to 64 MiB (`detail` as it came)
    TooManyBytes,  // more bytes than announced
    Silent,        // nothing heard within the silence limit
    Closed,        // the server closed before the file was complete
    SocketError,   // `errorCode` and `detail`
    NotStored,     // the folder or file cannot be written (`detail`)
    Busy,          // a download (file or cloud) runs already; nothing was started
    Exists         // `path` is there already and was not to be replaced: it stays, nothing stored
  };
  Outcome outcome = Outcome::Stored;
  std::string fileName;
  std::filesystem::path path;
  int errorCode = 0;
  std::string detail;
};

// Where a downloaded file goes.
struct DownloadTarget {
  std::filesystem::path folder;
  // The name it is stored under; empty: the last component of the server's path.
  std::string name;
  // Asked when the folder holds that name already: true replaces it. Unset: nothing
  // there is ever replaced.
  std::function<bool(const std::filesystem::path&)> replace;
};

// The download of an offered file on FilesClient: "GetFile=" NAME "#", the header
// "file#" PATH "#" SIZE "#", the bytes, "EndTransfer", and 100 ms later the file stored
// whole (a temporary file, then renamed) in the target folder, under the target's name or
// the last component of PATH. Bytes beyond the announced size fail the download whenever
// they come before the file is stored. Nothing is ever written outside that folder, and a
// file there is replaced only when the target says so.
class FileDownload {
 public:
  static constexpr int kStoreDelayMs = 100;

  FileDownload(platform::NetworkAccess* network, const platform::Clock& clock, platform::Scheduler& scheduler,
               DownloadState& state);
  FileDownload(const FileDownload&) = delete;
  FileDownload& operator=(const FileDownload&) = delete;

  // Button29: connects and asks for `offeredName`. False (and a Busy result) while a
  // download runs.
  bool start(const std::string& host, std::uint16_t port, const std::string& offeredName, DownloadTarget target);
  bool start(const std::string& host, std::uint16_t port, const std::string& offeredName,
             std::filesystem::path targetFolder) {
    return start(host, port, offeredName, DownloadTarget{std::move(targetFolder), {}, {}});
  }
  void setSilenceLimitMs(int ms) { m_silence.setLimitMs(ms); }
  [[nodiscard]] bool running() const { return m_running; }
  [[nodiscard]] const std::string& download_file_name() const { return m_fileName; }

  form::Signal<> connected;
  form::Signal<std::uint32_t> headerReceived;  // the announced size
  form::Signal<int> progress;                  // percent of the announced size
  form::Signal<const DownloadResult&> finished;

 private:
  void FilesClientConnect();
  void FilesClientRead(std::span<const std::uint8_t> bytes);
  void store(std::vector<std::uint8_t> bytes);
  void end(DownloadResult result);
  void close();

  platform::NetworkAccess* m_network;
  DownloadState& m_state;
  std::unique_ptr<platform::TcpClient> m_client;
  std::unique_ptr<platform::TcpClient> m_retired;
  SilenceWatch m_silence;
  Later m_later;
  bool m_running = false;
  bool m_storing = false;
  std::string m_offeredName;
  std::string m_fileName;
  DownloadTarget m_target;
};

}  // namespace qx::net

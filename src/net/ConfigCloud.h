#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/FcgFile.h"
#include "form/Signal.h"
#include "net/DownloadState.h"
#include "net/SilenceWatch.h"
#include "platform/Network.h"

namespace qx::net {

enum class CloudOperation { Upload, Download };

struct CloudResult {
  enum class Outcome {
    Uploaded,            // the cloud said "EndTransfer"
    Downloaded,          // stored at `path`
    NotInCloud,          // "notexists#"
    KeyEmpty,            // no key given; nothing was started
    KeyRefused,          // not 1 to 15 digits; nothing was started
    NotPrepared,         // the configuration could not be made into a file (the maker told why)
    TempFileUnreadable,  // the temporary file could not be written or read back
    SizeRefused,         // the header's size is not 1 to 64 MiB (`detail` as it came)
    TooManyBytes,        // more bytes than announced
    Silent,              // nothing heard within the silence limit
    Closed,              // the server closed before the dialogue ended
    SocketError,         // `errorCode` and `detail`
    NotStored,           // the received file cannot be written (`detail`)
    Busy,                // an exchange of this kind, or another download, runs; nothing was started
    NotAConfiguration    // the received bytes are no whole, undamaged .fcg (`damage`): nothing stored
  };
  CloudOperation operation = CloudOperation::Upload;
  Outcome outcome = Outcome::Uploaded;
  std::string key;
  std::filesystem::path path;
  int errorCode = 0;
  std::string detail;
  config::FcgCheck damage = config::FcgCheck::Valid;
};

// The configuration cloud: one configuration file per modem, keyed by its IMEI. The upload
// (UploadConfigFileServer) sends "file#" KEY "#" SIZE "#" and 200 ms later the bytes, and
// waits for "EndTransfer"; the download (DownloadConfigFileServer) sends "download#" KEY
// "#", takes the header and the bytes, answers "endtransfer#" and stores the file whole,
// once the bytes have passed the checks of a configuration file.
class ConfigCloud {
 public:
  static constexpr int kBytesDelayMs = 200;
  // The bytes to upload, made when the connection is up; nullopt when they cannot be (the
  // maker has told the user why).
  using Prepare = std::function<std::optional<std::vector<std::uint8_t>>()>;

  ConfigCloud(platform::NetworkAccess* network, const platform::Clock& clock, platform::Scheduler& scheduler,
              DownloadState& state);
  ConfigCloud(const ConfigCloud&) = delete;
  ConfigCloud& operator=(const ConfigCloud&) = delete;

  // tempFile: where the bytes are written (atomically) and read back from before they are
  // sent; empty to send them as made. False (with a result) when nothing was started.
  bool upload(const std::string& host, std::uint16_t port, const std::string& key, Prepare prepare,
              std::filesystem::path tempFile);
  // The stored configuration of `key` into `target`, replaced whole or not at all.
  bool download(const std::string& host, std::uint16_t port, const std::string& key, std::filesystem::path target);
  void setSilenceLimitMs(int ms) {
    m_upload.silence.setLimitMs(ms);
    m_download.silence.setLimitMs(ms);
  }

  [[nodiscard]] const std::string& cloud_key() const { return m_cloudKey; }
  [[nodiscard]] bool uploading() const { return m_upload.running; }
  [[nodiscard]] bool downloading() const { return m_download.running; }

  form::Signal<const CloudResult&> finished;

 private:
  struct Connection {
    Connection(const platform::Clock& clock, platform::Scheduler& scheduler)
        : silence(clock, scheduler), later(scheduler) {}
    std::unique_ptr<platform::TcpClient> client;
    std::unique_ptr<platform::TcpClient> retired;
    SilenceWatch silence;
    Later later;
    bool running = false;
  };

  bool refuse(CloudOperation operation, const std::string& key);
  void open(Connection& c, CloudOperation operation, const std::string& host, std::uint16_t port);
  void UploadConfigFileServerConnect();
  void UploadConfigFileServerRead(std::span<const std::uint8_t> bytes);
  void DownloadConfigFileServerConnect();
  void DownloadConfigFileServerRead(std::span<const std::uint8_t> bytes);
  void end(CloudResult result);
  static void close(Connection& c);

  platform::NetworkAccess* m_network;
  DownloadState& m_state;
  Connection m_upload;
  Connection m_download;
  std::string m_cloudKey;
  std::string m_uploadKey;
  std::string m_downloadKey;
  Prepare m_prepare;
  std::filesystem::path m_tempFile;
  std::filesystem::path m_target;
};

}  // namespace qx::net

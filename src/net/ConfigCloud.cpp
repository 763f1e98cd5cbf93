/*
 * Sends a configuration file to a cloud server or fetches one, over a TCP connection for each
 * direction. refuse turns a request away or lets it through, open wires the client's handlers and
 * the silence limit, and the Connect and Read methods carry the dialogue until end closes the
 * connection and fires finished. An upload and a download may run side by side, since each has its
 * own Connection and key. Received bytes pass through the shared DownloadState, which is held from
 * a download's start to its end.
 */
#include "net/ConfigCloud.h"

#include "base/FileRead.h"
#include "base/IniFile.h"
#include "config/ConfigFiles.h"

namespace qx::net {
namespace {

CloudResult cloudResult(CloudOperation operation, CloudResult::Outcome outcome, std::string key,
                        std::filesystem::path path = {}, int errorCode = 0, std::string detail = {}) {
  return CloudResult{operation, outcome, std::move(key), std::move(path), errorCode, std::move(detail)};
}

}  // namespace

ConfigCloud::ConfigCloud(platform::NetworkAccess* network, const platform::Clock& clock, platform::Scheduler& scheduler,
                         DownloadState& state)
    : m_network(network), m_state(state), m_upload(clock, scheduler), m_download(clock, scheduler) {}

// Returns true when nothing may start; finished has then already fired with the reason, before
// upload or download returns false. acquire is tried last because it takes the shared state: a
// download refused for its key or a running exchange must not hold it. When this returns false for
// a download, the state belongs to the cloud until end releases it.
bool ConfigCloud::refuse(CloudOperation operation, const std::string& key) {
  using Outcome = CloudResult::Outcome;
  Outcome outcome{};
  if (key.empty()) {
    outcome = Outcome::KeyEmpty;
  } else if (!validCloudKey(key)) {
    // A "#" would split the dialogue's fields; only an IMEI is a key.
    outcome = Outcome::KeyRefused;
  } else if (m_network == nullptr || (operation == CloudOperation::Upload ? m_upload.running : m_download.running)) {
    outcome = Outcome::Busy;
  } else if (operation == CloudOperation::Download && !m_state.acquire(DownloadState::Owner::Cloud)) {
    outcome = Outcome::Busy;
  } else {
    return false;
  }
  finished.fire(cloudResult(operation, outcome, key));
  return true;
}

void ConfigCloud::open(Connection& c, CloudOperation operation, const std::string& host, std::uint16_t port) {
  close(c);
  c.running = true;
  c.client = m_network->newClient();
  const bool up = operation == CloudOperation::Upload;
  // A reference to the member, not a copy: the handlers below read the key when they fire, so it
  // must not change while the exchange runs. refuse sees to that.
  const std::string& key = up ? m_uploadKey : m_downloadKey;
  c.client->setConnectedHandler(
      [this, up] { up ? UploadConfigFileServerConnect() : DownloadConfigFileServerConnect(); });
  c.client->setDataHandler([this, up](std::span<const std::uint8_t> bytes) {
    up ? UploadConfigFileServerRead(bytes) : DownloadConfigFileServerRead(bytes);
  });
  c.client->setDisconnectedHandler(
      [this, operation, &key] { end(cloudResult(operation, CloudResult::Outcome::Closed, key)); });
  c.client->setErrorHandler([this, operation, &key](int code, const std::string& reason) {
    end(cloudResult(operation, CloudResult::Outcome::SocketError, key, {}, code, reason));
  });
  c.silence.arm([this, operation, &key] { end(cloudResult(operation, CloudResult::Outcome::Silent, key)); });
  c.client->connectTo(host, port);
}

bool ConfigCloud::upload(const std::string& host, std::uint16_t port, const std::string& key, Prepare prepare,
                         std::filesystem::path tempFile) {
  if (refuse(CloudOperation::Upload, key)) {
    return false;
  }
  m_cloudKey = key;
  m_uploadKey = key;
  m_prepare = std::move(prepare);
  m_tempFile = std::move(tempFile);
  open(m_upload, CloudOperation::Upload, host, port);
  return true;
}

bool ConfigCloud::download(const std::string& host, std::uint16_t port, const std::string& key,
                           std::filesystem::path target) {
  if (refuse(CloudOperation::Download, key)) {
    return false;
  }
  m_cloudKey = key;
  m_downloadKey = key;
  m_target = std::move(target);
  open(m_download, CloudOperation::Download, host, port);
  return true;
}

void ConfigCloud::UploadConfigFileServerConnect() {
  m_upload.silence.heard();
  using Outcome = CloudResult::Outcome;
  // The file is made only now, with the connection up. A missing maker counts as one that returned
  // nothing.
  auto bytes = m_prepare ? m_prepare() : std::nullopt;
  if (!bytes) {
    end(cloudResult(CloudOperation::Upload, Outcome::NotPrepared, m_uploadKey));
    return;
  }
  if (!m_tempFile.empty()) {
    // What is sent is what the temporary file holds, as a file the user can look at.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const auto written = base::writeFileAtomically(m_tempFile, text, config::kConfigFileMode);
    const auto read = base::readFileBytes(m_tempFile, kMaxAnnouncedSize);
    if (!written || !read.ok()) {
      end(cloudResult(CloudOperation::Upload, Outcome::TempFileUnreadable, m_uploadKey, m_tempFile));
      return;
    }
    // The size announced below is counted from these re-read bytes, so header and content agree
    // whatever the disk gave back.
    bytes->assign(read.bytes.begin(), read.bytes.end());
  }
  m_upload.client->write(asBytes(cloudUploadHeader(m_uploadKey, bytes->size())));
  // The closure owns the bytes, as the local is gone when the delay ends. close cancels this
  // timer, so an upload that ends within the delay sends no content.
  m_upload.later.run(kBytesDelayMs, [this, file = std::move(*bytes)] {
    if (m_upload.client) {
      m_upload.client->write(file);
    }
  });
}

void ConfigCloud::UploadConfigFileServerRead(std::span<const std::uint8_t> bytes) {
  m_upload.silence.heard();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.find(kEndTransfer) != std::string_view::npos) {
    end(cloudResult(CloudOperation::Upload, CloudResult::Outcome::Uploaded, m_uploadKey));
  }
}

void ConfigCloud::DownloadConfigFileServerConnect() {
  m_download.silence.heard();
  m_state.reset();
  m_download.client->write(asBytes(cloudDownloadRequest(m_downloadKey)));
}

void ConfigCloud::DownloadConfigFileServerRead(std::span<const std::uint8_t> bytes) {
  m_download.silence.heard();
  using Kind = DownloadState::Step::Kind;
  using Outcome = CloudResult::Outcome;
  auto step = m_state.feed(bytes);
  switch (step.kind) {
    case Kind::Text: {
      const auto hash = step.text.find('#');
      // For "notexists#" the hash is at 9 and the nine characters before it are compared. Other
      // text is ignored, and the wait goes on until more arrives or the silence limit ends it.
      if (hash != std::string::npos && std::string_view(step.text).substr(0, hash) == kCloudNotExists) {
        end(cloudResult(CloudOperation::Download, Outcome::NotInCloud, m_downloadKey));
      }
      return;
    }
    case Kind::BadSize:
      end(cloudResult(CloudOperation::Download, Outcome::SizeRefused, m_downloadKey, {}, 0, step.header.sizeText));
      return;
    case Kind::TooMany:
      end(cloudResult(CloudOperation::Download, Outcome::TooManyBytes, m_downloadKey));
      return;
    case Kind::Header:
    case Kind::Progress:
      return;
    case Kind::Complete:
      break;
  }
  // The acknowledgement is for the transfer alone: it goes out even when the checks below then
  // reject the content.
  m_download.client->write(asBytes(kCloudEndTransfer));
  // Whatever the cloud holds is checked as the modem would check it before it becomes the
  // configuration on screen.
  if (const auto check = config::checkFcg(step.file); check != config::FcgCheck::Valid) {
    auto result = cloudResult(CloudOperation::Download, Outcome::NotAConfiguration, m_downloadKey);
    result.damage = check;
    end(std::move(result));
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(step.file.data()), step.file.size());
  if (!base::writeFileAtomically(m_target, text, config::kConfigFileMode)) {
    end(cloudResult(CloudOperation::Download, Outcome::NotStored, m_downloadKey, m_target, 0, m_target.string()));
    return;
  }
  end(cloudResult(CloudOperation::Download, Outcome::Downloaded, m_downloadKey, m_target));
}

// With no client, retired is left as it is, so an exchange started from a finished listener does
// not destroy the client whose handler is still on the stack.
void ConfigCloud::close(Connection& c) {
  c.later.cancel();
  c.silence.stop();
  c.running = false;
  if (c.client) {
    c.client->close();
    // Kept until the next close: one of its handlers may be running now.
    c.retired = std::move(c.client);
  }
}

// The connection is closed and the state released before finished fires, so a listener may start
// the next exchange at once without getting Busy.
void ConfigCloud::end(CloudResult result) {
  if (result.operation == CloudOperation::Upload) {
    close(m_upload);
  } else {
    close(m_download);
    m_state.release(DownloadState::Owner::Cloud);
  }
  finished.fire(result);
}

}  // namespace qx::net

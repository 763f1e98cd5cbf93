/*
 * Fetches one file from a server and stores it in a folder. start takes the shared DownloadState
 * and opens the connection, FilesClientConnect asks for the offered name, and FilesClientRead
 * feeds the reads to the state and reports progress. Once the file is complete it is acknowledged,
 * and store writes it after a short delay. A started download finishes through end, which frees
 * the state and fires finished.
 */
#include "net/FileDownload.h"

#include <system_error>

#include "base/IniFile.h"

namespace qx::net {
namespace {

DownloadResult downloadResult(DownloadResult::Outcome outcome, std::string fileName = {},
                              std::filesystem::path path = {}, int errorCode = 0, std::string detail = {}) {
  return DownloadResult{outcome, std::move(fileName), std::move(path), errorCode, std::move(detail)};
}

}  // namespace

FileDownload::FileDownload(platform::NetworkAccess* network, const platform::Clock& clock,
                           platform::Scheduler& scheduler, DownloadState& state)
    : m_network(network), m_state(state), m_silence(clock, scheduler), m_later(scheduler) {}

bool FileDownload::start(const std::string& host, std::uint16_t port, const std::string& offeredName,
                         DownloadTarget target) {
  // acquire would let the same owner in again and empty the state, so m_running is tested first to
  // protect a running download.
  if (m_running || m_network == nullptr || !m_state.acquire(DownloadState::Owner::File)) {
    finished.fire(downloadResult(DownloadResult::Outcome::Busy));
    return false;
  }
  m_running = true;
  m_storing = false;
  m_offeredName = offeredName;
  m_target = std::move(target);
  // An empty name here means that the header's name is used, set in FilesClientRead.
  m_fileName = m_target.name;
  close();
  m_client = m_network->newClient();
  m_client->setConnectedHandler([this] { FilesClientConnect(); });
  m_client->setDataHandler([this](std::span<const std::uint8_t> bytes) { FilesClientRead(bytes); });
  m_client->setDisconnectedHandler([this] {
    // Once the file is complete the server may close; the file in hand is still stored.
    if (!m_storing) {
      end(downloadResult(DownloadResult::Outcome::Closed, m_fileName));
    }
  });
  m_client->setErrorHandler([this](int code, const std::string& reason) {
    if (!m_storing) {
      end(downloadResult(DownloadResult::Outcome::SocketError, m_fileName, {}, code, reason));
    }
  });
  m_silence.arm([this] { end(downloadResult(DownloadResult::Outcome::Silent, m_fileName)); });
  m_client->connectTo(host, port);
  return true;
}

void FileDownload::FilesClientConnect() {
  m_silence.heard();
  m_state.reset();
  connected.fire();
  m_client->write(asBytes(fileRequest(m_offeredName)));
}

void FileDownload::FilesClientRead(std::span<const std::uint8_t> bytes) {
  if (!m_running || bytes.empty()) {
    return;
  }
  if (m_storing) {
    // Every announced byte was there: whatever comes before the file is stored is more than
    // the server announced, as if it had come in the same read.
    end(downloadResult(DownloadResult::Outcome::TooManyBytes, m_fileName));
    return;
  }
  m_silence.heard();
  using Kind = DownloadState::Step::Kind;
  auto step = m_state.feed(bytes);
  // A header taken in this read (its file bytes may have come with it).
  if (step.header.kind == FileHeader::Kind::Header) {
    // A name given by the caller wins over the header's. Otherwise the name must be settled here,
    // before store builds its path from it.
    if (m_target.name.empty()) {
      const auto name = storedFileName(step.header.field);
      if (!name) {
        end(downloadResult(DownloadResult::Outcome::NameRefused, step.header.field));
        return;
      }
      m_fileName = *name;
    }
    headerReceived.fire(step.header.size);
  }
  switch (step.kind) {
    case Kind::Text:
      if (step.text == kFileNotExists) {
        end(downloadResult(DownloadResult::Outcome::NotOnServer, m_offeredName));
      }
      return;
    case Kind::BadSize:
      end(downloadResult(DownloadResult::Outcome::SizeRefused, step.header.field, {}, 0, step.header.sizeText));
      return;
    case Kind::TooMany:
      end(downloadResult(DownloadResult::Outcome::TooManyBytes, m_fileName));
      return;
    case Kind::Header:
      // 0 is not reported: the read held the header alone or under one percent of the file, such
      // as 5 of 1000 bytes.
      if (step.percent > 0) {
        progress.fire(step.percent);
      }
      return;
    case Kind::Progress:
      progress.fire(step.percent);
      return;
    case Kind::Complete:
      progress.fire(step.percent);
      // Set before the acknowledgement goes out, so a disconnect or socket error that follows it
      // does not end the download as Closed or SocketError.
      m_storing = true;
      m_silence.stop();
      m_client->write(asBytes(kEndTransfer));
      m_later.run(kStoreDelayMs, [this, file = std::move(step.file)]() mutable { store(std::move(file)); });
      return;
  }
}

void FileDownload::store(std::vector<std::uint8_t> bytes) {
  const auto path = m_target.folder / m_fileName;
  std::error_code ec;
  // symlink_status looks at a link itself, so a link whose target is gone still counts as an
  // existing file.
  const auto there = std::filesystem::symlink_status(path, ec);
  if (!ec && there.type() != std::filesystem::file_type::not_found) {
    const bool replace = m_target.replace && m_target.replace(path);
    // The question may have let the event loop run: bytes that came meanwhile ended it.
    if (!m_running || !m_storing) {
      return;
    }
    if (!replace) {
      end(downloadResult(DownloadResult::Outcome::Exists, m_fileName, path, 0, path.string()));
      return;
    }
  }
  // The error is not looked at here; if the folder cannot be made, the write below fails and the
  // download ends as NotStored.
  std::filesystem::create_directories(m_target.folder, ec);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::writeFileAtomically(path, text)) {
    end(downloadResult(DownloadResult::Outcome::NotStored, m_fileName, path, 0, path.string()));
    return;
  }
  end(downloadResult(DownloadResult::Outcome::Stored, m_fileName, path));
}

void FileDownload::close() {
  m_later.cancel();
  m_silence.stop();
  if (m_client) {
    m_client->close();
    // Kept until the next close: one of its handlers may be running now.
    m_retired = std::move(m_client);
  }
}

void FileDownload::end(DownloadResult result) {
  close();
  // The flags and the state are cleared before finished fires, so a listener may start the next
  // download at once.
  m_running = false;
  m_storing = false;
  m_state.release(DownloadState::Owner::File);
  finished.fire(result);
}

}  // namespace qx::net

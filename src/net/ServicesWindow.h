#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/ConfigCloud.h"
#include "net/FileDownload.h"
#include "net/UpdateService.h"
#include "shell/AppPaths.h"
#include "shell/SessionState.h"
#include "shell/Ui.h"

namespace qx::net {

// The network services as the window shows them: the update offer panel Panel32 with its
// download, the "Get firmware" button, and the cloud page. The three clients report typed
// results; this class puts them on the panel and the message panel with the system's
// texts, and carries out the chosen action through its hooks.
class ServicesWindow {
 public:
  // What the window's other subsystems do for the services.
  struct Hooks {
    std::function<int()> deviceType;
    std::function<FirmwareBuild()> runningFirmware;
    // Open a downloaded firmware (false: refused, the reason shown) and program it.
    std::function<bool(const std::string& path)> OpenFWFileSTM;
    std::function<void()> Program_flashClick;
    // The editors as the bytes of a configuration file; nullopt when they cannot be (told).
    std::function<std::optional<std::vector<std::uint8_t>>()> configBytes;
    // Loads a configuration file into the editors and makes it the current file.
    std::function<bool(const std::string& path)> OpenFromFile;
    // A configuration downloaded from the cloud under a key, into the editors; without
    // this hook OpenFromFile takes it.
    std::function<bool(const std::string& path, const std::string& key)> OpenCloudDownload;
    // Before a download replaces the editors: false (the user said No) starts none.
    std::function<bool()> ConfirmReplaceEdits;
    // The Yes/No question; unset: No.
    std::function<bool(const std::string& title, const std::string& text)> askYesNo;
  };

  ServicesWindow(const shell::Ui& ui, const shell::SessionState& session, const shell::AppPaths& paths,
                 std::string builtInUpdateHost, UpdateService& updates, FileDownload& files, ConfigCloud& cloud);
  ServicesWindow(const ServicesWindow&) = delete;
  ServicesWindow& operator=(const ServicesWindow&) = delete;

  Hooks hooks;

  // At start-up: the newest configurator, from the built-in host on the fixed port.
  void GetConfiguratorVersionFromServer();
  // The firmware page's "Get firmware": the newest firmware for the modem's type.
  void GetfirmwareClick();
  void Button29Click();
  void Image4Click();
  void UploadConfigButtonClick();
  void DownloadConfigButtonClick();

  // The cloud key IMEICLOUD follows the connected modem: each status puts the modem's IMEI
  // there while the field still holds what was last put there, so that a key the user
  // typed (another modem's) stays until the user asks for the modem's again (ModemIMEI).
  void modemImeiReported(const std::string& imei);
  // The modem that reported its IMEI is gone: the field keeps its text.
  void modemGone();
  void ModemIMEIClick();

  // The offer's kind: 1 firmware, 2 configurator (0 before any offer).
  [[nodiscard]] int offerKind() const { return static_cast<int>(m_offerKind); }

 private:
  // The cloud server's host: its own when config.ini names one, else the update server's.
  [[nodiscard]] const std::string& cloudHost() const {
    return m_session.cloud_host.empty() ? m_session.update_host : m_session.cloud_host;
  }
  void updateAnswered(const UpdateResult& result);
  void downloadFinished(const DownloadResult& result);
  void cloudFinished(const CloudResult& result);
  void storedAction(const DownloadResult& result);
  void setStatus(const std::string& text);
  [[nodiscard]] std::string message(int number) const;
  [[nodiscard]] std::string formatted(int number, const std::string& argument) const;
  [[nodiscard]] std::string silentText() const;
  [[nodiscard]] std::string socketError(int number, int code, const std::string& reason) const;
  // The cloud's file was no configuration: what was wrong with it, in the window's language.
  [[nodiscard]] std::string damageText(config::FcgCheck damage) const;
  // A download would replace a file of the Downloads folder: the user says whether it may.
  bool confirmReplaceFile(const std::filesystem::path& path);
  void hideOffer();

  form::FormModel& m_form;
  const i18n::Language& m_language;
  shell::MessagePanel& m_messages;
  const shell::SessionState& m_session;
  const shell::AppPaths& m_paths;
  std::string m_builtInHost;
  UpdateService& m_updates;
  FileDownload& m_files;
  ConfigCloud& m_cloud;
  UpdateQuestion m_offerKind = UpdateQuestion::None;
  std::string m_offeredName;  // the offered file as the service named it, asked for byte for byte
  // The IMEI of the modem connected now (empty: none), and what the modem last put into
  // IMEICLOUD.
  std::string m_modemImei;
  std::string m_keyFilled;
};

}  // namespace qx::net

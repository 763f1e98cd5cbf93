/*
 * Joins the form's buttons to the update, file download and cloud clients, and turns the typed
 * results of those clients into captions, messages and follow-up actions. A click handler gathers
 * host, port and name or key and calls a client; the outcome comes back through a finished signal
 * to updateAnswered, downloadFinished or cloudFinished. An offer links the first two:
 * updateAnswered keeps the offered name and kind, Button29Click requests that name, and
 * storedAction chooses by that kind what happens to the stored file. The hooks are looked up when
 * they are needed, so they can be set after construction.
 */
#include "net/ServicesWindow.h"

#include "base/TextLine.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

namespace qx::net {
namespace {

constexpr const char* kPageControl = "RzPageControl1";

// The range is checked before the cast because the cast alone would wrap: 76036 would turn into
// 10500, a port nobody configured.
std::uint16_t portOf(int port) {
  // A port config.ini cannot hold reaches no server: the connection fails and says so.
  return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

}  // namespace

// The form, session, paths and clients are kept by reference and must outlive the window; hosts
// and ports are therefore read from the session at each click. The connected lambdas hold `this`,
// so none of these signals may fire once the window is gone.
ServicesWindow::ServicesWindow(const shell::Ui& ui, const shell::SessionState& session, const shell::AppPaths& paths,
                               std::string builtInUpdateHost, UpdateService& updates, FileDownload& files,
                               ConfigCloud& cloud)
    : m_form(ui.form),
      m_language(ui.language),
      m_messages(ui.messages),
      m_session(session),
      m_paths(paths),
      m_builtInHost(std::move(builtInUpdateHost)),
      m_updates(updates),
      m_files(files),
      m_cloud(cloud) {
  m_form.button("Button29").clicked.connect([this] { Button29Click(); });
  m_form.picture("Image4").clicked.connect([this] { Image4Click(); });
  m_form.button("UploadConfigButton").clicked.connect([this] { UploadConfigButtonClick(); });
  m_form.button("DownloadConfigButton").clicked.connect([this] { DownloadConfigButtonClick(); });
  m_form.button("ModemIMEI").clicked.connect([this] { ModemIMEIClick(); });
  // The one button that may be missing from the form; the others are fetched without asking.
  if (m_form.has("Getfirmware")) {
    m_form.button("Getfirmware").clicked.connect([this] { GetfirmwareClick(); });
  }
  m_updates.finished.connect([this](const UpdateResult& r) { updateAnswered(r); });
  m_files.connected.connect([this] { setStatus(message(shell::kMessageConnected)); });
  m_files.headerReceived.connect(
      [this](std::uint32_t size) { setStatus(message(shell::kMessageFileSize) + " " + std::to_string(size)); });
  m_files.progress.connect([this](int percent) {
    setStatus(message(shell::kMessageReceivingFile));
    auto& bar = m_form.progress("RzProgressBar3");
    bar.setPosition(percent);
    // A new offer hides the bar, so each progress report shows it again.
    bar.setVisible(true);
  });
  m_files.finished.connect([this](const DownloadResult& r) { downloadFinished(r); });
  m_cloud.finished.connect([this](const CloudResult& r) { cloudFinished(r); });
}

std::string ServicesWindow::message(int number) const {
  return m_language.GetMessage(number);
}

std::string ServicesWindow::formatted(int number, const std::string& argument) const {
  const i18n::FormatArg args[] = {base::shortLine(argument)};
  const auto text = m_language.FormatMessage(number, args);
  // A message that cannot be formatted with its argument shows the formatter's error in its place,
  // so the user still sees something.
  return text.ok ? text.text : text.error;
}

// Works in two steps: the check's result gives a reason, and the reason is then put into the
// sentence about the refusal. With the default texts, Incomplete reads "... was refused (the file
// is incomplete): it was neither stored nor loaded".
std::string ServicesWindow::damageText(config::FcgCheck damage) const {
  std::string reason;
  switch (damage) {
    case config::FcgCheck::Valid:
    case config::FcgCheck::NotConfiguration:
      reason = m_language.GetMessageDef(shell::kMessageCloudNotAConfiguration, "it is not a configuration file");
      break;
    case config::FcgCheck::Incomplete:
      reason = m_language.GetMessageDef(shell::kMessageConfigurationIncomplete, "the file is incomplete");
      break;
    case config::FcgCheck::Block1Damaged:
    case config::FcgCheck::Block2Damaged: {
      const i18n::FormatArg block[] = {
          message(damage == config::FcgCheck::Block1Damaged ? shell::kMessageBlock1 : shell::kMessageBlock2)};
      reason =
          m_language.FormatMessageDef(shell::kMessageBlockFailsCheck, "%s fails its check (fixed bytes or CRC)", block);
      break;
    }
  }
  const i18n::FormatArg args[] = {reason};
  return m_language.FormatMessageDef(shell::kMessageCloudConfigurationRefused,
                                     "The configuration from the cloud was refused (%s): it was neither stored nor "
                                     "loaded",
                                     args);
}

bool ServicesWindow::confirmReplaceFile(const std::filesystem::path& path) {
  // With nobody to ask, the answer is No and the file already there stays.
  if (!hooks.askYesNo) {
    return false;
  }
  const i18n::FormatArg args[] = {printableServerText(path.string(), 200)};
  return hooks.askYesNo(
      m_language.GetMessageDef(shell::kMessageDownloadTitle, "File download"),
      m_language.FormatMessageDef(shell::kMessageReplaceDownloaded,
                                  "The file %s is there already. Replace it with the one downloaded?", args));
}

std::string ServicesWindow::silentText() const {
  const i18n::FormatArg args[] = {static_cast<long long>(SilenceWatch::kDefaultLimitMs / 1000)};
  const auto text = m_language.FormatMessage(shell::kMessageServerSilent, args);
  return text.ok ? text.text : text.error;
}

// Gives the message, a space and the code, and the reason in brackets only when there is one:
// "TEXT 111 (refused)", or just "TEXT 111".
std::string ServicesWindow::socketError(int number, int code, const std::string& reason) const {
  std::string text = message(number) + " " + std::to_string(code);
  if (!reason.empty()) {
    text += " (" + base::shortLine(reason) + ")";
  }
  return text;
}

void ServicesWindow::setStatus(const std::string& text) {
  m_form.label("Label431").setCaption(text);
}

// Only hides the panel: the offered name and kind stay as they are until the next offer overwrites
// them.
void ServicesWindow::hideOffer() {
  m_form.get<form::Group>("Panel32").setVisible(false);
}

void ServicesWindow::GetConfiguratorVersionFromServer() {
  m_updates.GetConfiguratorVersionFromServer(m_builtInHost, kUpdatePort, m_session.configurator_version);
}

void ServicesWindow::GetfirmwareClick() {
  // Without the hooks, type 10 and a build of all zeros are passed on.
  const int type = hooks.deviceType ? hooks.deviceType() : 10;
  const FirmwareBuild running = hooks.runningFirmware ? hooks.runningFirmware() : FirmwareBuild{};
  m_updates.GetFirmwareVersionFromServer(m_session.update_host, portOf(m_session.update_port), type, running);
}

// Only an Answered result gets past the switch. Connection failures are shown for the firmware
// question, which the user asked by a click, and NoReply and Offline end without a message for
// either question.
void ServicesWindow::updateAnswered(const UpdateResult& result) {
  using Outcome = UpdateResult::Outcome;
  const bool firmware = result.question == UpdateQuestion::Firmware;
  switch (result.outcome) {
    case Outcome::Answered:
      break;
    case Outcome::SocketError:
      // The start-up question was not the user's: a machine without the service is not
      // greeted with an error at every start.
      if (firmware) {
        m_messages.MessageShow(socketError(shell::kMessageUpdateServerError, result.errorCode, result.reason));
      }
      return;
    case Outcome::NotConnected:
      if (firmware) {
        m_messages.MessageShow(silentText());
      }
      return;
    case Outcome::NoReply:
    case Outcome::Offline:
      return;
  }
  if (result.newer) {
    // The panel's name, question and kind change together: an answer that offers nothing
    // leaves an offer on show as it was.
    // The name is asked for as it came; the label shows it with no control character.
    m_offeredName = result.reply;
    m_form.label("Label429").setCaption(printableServerText(result.reply));
    m_form.label("Label430")
        .setCaption(message(firmware ? shell::kMessageNewFirmwareOffer : shell::kMessageNewConfiguratorOffer));
    // storedAction reads this after the download to tell a firmware from a configurator.
    m_offerKind = result.question;
    // A fresh offer: no status or progress of an earlier download.
    setStatus("");
    m_form.progress("RzProgressBar3").setVisible(false);
    m_form.get<form::Group>("Panel32").setVisible(true);
  } else if (firmware && m_form.pages(kPageControl).activePage() == shell::kPageFirmware) {
    m_messages.MessageShow(message(shell::kMessageNoNewerFirmware));
  }
}

void ServicesWindow::Image4Click() {
  hideOffer();
}

void ServicesWindow::Button29Click() {
  // The empty name stores the file under the last component of the server's path. The callback is
  // asked only if the folder holds that name already.
  DownloadTarget target{
      m_paths.downloadsDir, {}, [this](const std::filesystem::path& p) { return confirmReplaceFile(p); }};
  // While another download runs, start returns false and reports Busy through finished, so the
  // status of the running download must not be overwritten here.
  if (m_files.start(m_session.update_host, portOf(m_session.update_port), m_offeredName, std::move(target))) {
    setStatus(message(shell::kMessageDownloadStarted));
  }
}

// Cases that break fall through to the end, where the status is cleared and the offer stays for
// another try. Cases that return skip that: Stored and NotOnServer close the offer themselves, and
// Busy must leave the panel alone.
void ServicesWindow::downloadFinished(const DownloadResult& result) {
  using Outcome = DownloadResult::Outcome;
  switch (result.outcome) {
    case Outcome::Stored:
      setStatus(message(shell::kMessageFileReceived));
      storedAction(result);
      hideOffer();
      return;
    case Outcome::NotOnServer:
      m_messages.MessageShow(message(shell::kMessageNoSuchFileOnServer));
      // The server does not have the offered file, so the offer is withdrawn instead of being left
      // for another try.
      hideOffer();
      return;
    case Outcome::NameRefused:
      // The refused name is the server's own text, so it is escaped and cut to 60 characters
      // before it is shown.
      m_messages.MessageShow(formatted(shell::kMessageDownloadNameRefused, printableServerText(result.fileName, 60)));
      break;
    case Outcome::SizeRefused:
      m_messages.MessageShow(formatted(shell::kMessageDownloadSizeRefused, printableServerText(result.detail, 60)));
      break;
    case Outcome::TooManyBytes:
      m_messages.MessageShow(message(shell::kMessageDownloadTooManyBytes));
      break;
    case Outcome::Silent:
      m_messages.MessageShow(silentText());
      break;
    case Outcome::Closed:
      m_messages.MessageShow(message(shell::kMessageServerClosed));
      break;
    case Outcome::SocketError:
      m_messages.MessageShow(socketError(shell::kMessageDownloadServerError, result.errorCode, result.detail));
      break;
    case Outcome::NotStored:
      m_messages.MessageShow(message(shell::kMessageFileNotSaved) + " " + base::shortLine(result.detail, 200));
      break;
    case Outcome::Busy:
      m_messages.MessageShow(message(shell::kMessageDownloadBusy));
      // This result belongs to the refused request; clearing the status here would wipe that of
      // the download still running.
      return;
    // Reached when the user declines in confirmReplaceFile, or when no askYesNo hook is set.
    case Outcome::Exists: {
      const i18n::FormatArg args[] = {printableServerText(result.path.string(), 200)};
      m_messages.MessageShow(m_language.FormatMessageDef(
          shell::kMessageDownloadedNotStored, "%s was left as it was; the downloaded file was not stored", args));
      break;
    }
  }
  // The panel stays, so the user can try again.
  setStatus("");
}

// Runs after the file is stored. Firmware with the second radio choice is opened and programmed;
// any other combination, such as a configurator with that same choice, only reports where the file
// was saved.
void ServicesWindow::storedAction(const DownloadResult& result) {
  const bool install = m_form.radioGroup("RzRadioGroup1").index() == 1;
  if (install && m_offerKind == UpdateQuestion::Firmware) {
    m_form.pages(kPageControl).setActivePage(shell::kPageFirmware);
    // A file the firmware page refuses is not programmed: its reason stays on the panel.
    if (hooks.OpenFWFileSTM && hooks.OpenFWFileSTM(result.path.string())) {
      if (hooks.Program_flashClick) {
        hooks.Program_flashClick();
      }
      m_messages.MessageShow(message(shell::kMessageFirmwareDownloadedFlashing));
    }
    // Leaves here even when the file was refused, so the "saved" text below does not replace the
    // reason on the panel.
    return;
  }
  // Stored only. A downloaded configurator is never started: this platform has no
  // signature to check it by, so the user installs it.
  std::string text = message(shell::kMessageFileWord) + " " + printableServerText(result.fileName) + " " +
                     message(shell::kMessageSavedToFolder) + " " + m_paths.downloadsDir.string();
  if (m_offerKind == UpdateQuestion::Configurator) {
    text += " " + message(shell::kMessageInstallByHand);
  }
  m_messages.MessageShow(text);
}

// The key is passed on as typed; an empty or refused one comes back to cloudFinished as KeyEmpty
// or KeyRefused. The configBytes hook itself is handed over, not the bytes.
void ServicesWindow::UploadConfigButtonClick() {
  const std::string key = m_form.edit("IMEICLOUD").text();
  m_cloud.upload(cloudHost(), portOf(m_session.cloud_port), key, hooks.configBytes, m_paths.tempConfig);
}

void ServicesWindow::DownloadConfigButtonClick() {
  const std::string key = m_form.edit("IMEICLOUD").text();
  // The downloaded configuration will replace the editors: edits not kept are asked about.
  if (validCloudKey(key) && hooks.ConfirmReplaceEdits && !hooks.ConfirmReplaceEdits()) {
    return;
  }
  m_cloud.download(cloudHost(), portOf(m_session.cloud_port), key, m_paths.tempConfig);
}

// The field follows the modem while it equals m_keyFilled. Both start empty, so the first IMEI is
// filled in; once the user types another key or clears the field, the two differ and later reports
// leave it alone. An empty IMEI disables the button and clears a field that still follows.
void ServicesWindow::modemImeiReported(const std::string& imei) {
  m_modemImei = imei;
  m_form.button("ModemIMEI").setEnabled(!imei.empty());
  auto& key = m_form.edit("IMEICLOUD");
  // Anything else in the field is the user's: typed, pasted or emptied.
  if (key.text() == m_keyFilled) {
    key.setText(imei);
    m_keyFilled = imei;
  }
}

// m_keyFilled is kept on purpose of the rule in modemImeiReported: if the old IMEI still stands in
// the field, the next modem's IMEI replaces it.
void ServicesWindow::modemGone() {
  m_modemImei.clear();
  m_form.button("ModemIMEI").setEnabled(false);
}

void ServicesWindow::ModemIMEIClick() {
  if (m_modemImei.empty()) {
    return;
  }
  m_form.edit("IMEICLOUD").setText(m_modemImei);
  // Recording the value makes the field follow the modem again, even after the user had typed a
  // key of their own.
  m_keyFilled = m_modemImei;
}

// Each case ends the method, so a result leads to one message at most. The operation matters only
// for SocketError, where upload and download have different texts.
void ServicesWindow::cloudFinished(const CloudResult& result) {
  using Outcome = CloudResult::Outcome;
  const bool upload = result.operation == CloudOperation::Upload;
  switch (result.outcome) {
    case Outcome::Uploaded:
      m_messages.MessageShow(message(shell::kMessageSentToCloud));
      return;
    case Outcome::Downloaded:
      // A file the editors refuse keeps its reason on the panel.
      if (hooks.OpenCloudDownload ? hooks.OpenCloudDownload(result.path.string(), result.key)
                                  : hooks.OpenFromFile && hooks.OpenFromFile(result.path.string())) {
        m_messages.MessageShow(message(shell::kMessageLoadedFromCloud));
      }
      return;
    case Outcome::NotInCloud:
      m_messages.MessageShow(message(shell::kMessageNotInCloud));
      return;
    case Outcome::KeyEmpty:
      m_messages.MessageShow(message(shell::kMessageInputEmpty));
      return;
    case Outcome::KeyRefused:
      m_messages.MessageShow(formatted(shell::kMessageCloudKeyRefused, result.key));
      return;
    // No message here: by its contract in Hooks, configBytes tells the user itself when the
    // editors cannot be turned into a file.
    case Outcome::NotPrepared:
      return;
    case Outcome::TempFileUnreadable:
      m_messages.MessageShow(message(shell::kMessageTempConfigNotOpened));
      return;
    case Outcome::SizeRefused:
      m_messages.MessageShow(formatted(shell::kMessageDownloadSizeRefused, result.detail));
      return;
    case Outcome::TooManyBytes:
      m_messages.MessageShow(message(shell::kMessageDownloadTooManyBytes));
      return;
    case Outcome::Silent:
      m_messages.MessageShow(silentText());
      return;
    case Outcome::Closed:
      m_messages.MessageShow(message(shell::kMessageServerClosed));
      return;
    case Outcome::SocketError:
      m_messages.MessageShow(socketError(upload ? shell::kMessageUploadServerError : shell::kMessageDownloadServerError,
                                         result.errorCode, result.detail));
      return;
    case Outcome::NotStored:
      m_messages.MessageShow(message(shell::kMessageFileNotSaved) + " " + base::shortLine(result.detail, 200));
      return;
    // Shares its text with the file download, since Busy covers a running download of either kind.
    case Outcome::Busy:
      m_messages.MessageShow(message(shell::kMessageDownloadBusy));
      return;
    case Outcome::NotAConfiguration:
      m_messages.MessageShow(damageText(result.damage));
      return;
  }
}

}  // namespace qx::net

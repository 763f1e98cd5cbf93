/*
 * Drives the main window's network services from button clicks to stored files, shown messages and
 * programmed firmware, with a fake network, clock and dialogs in place of the real ones. A test
 * usually shows the window, presses a button, and then plays the server through the newest fake
 * client: accept the connection, deliver bytes, move the clock on. An answered question puts up
 * the offer panel, and a download acts on that offer, so the question has to come first. Cloud
 * transfers need no offer; they take their key from an edit field and pass through an exchange
 * file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CoreFixture.h"
#include "FirmwareBytes.h"
#include "ModemFixture.h"
#include "link/Frame.h"
#include "shell/MessageNumbers.h"
#include "shell/ShellControls.h"

using namespace qx;

namespace {

// The window with its network services over the fake network, and the shipped texts.
struct ServicesWindowFixture : test::CoreFixture {
  // The two ports differ from each other and from the 10500 of the start-up question, so a test
  // can tell from the port alone which service a connection was meant for.
  ServicesWindowFixture() {
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng");
    t.dir.write("config.ini", "[Address]\r\nUpdServer=updates.example\r\nUpdPort=10600\r\nConfPort=10900\r\n");
  }
  // Expected texts come from the same language file the program uses, so a reworded message does
  // not break these tests.
  std::string message(int number) const { return app.language.GetMessage(number); }
  bool offerShown() const { return form.get<form::Group>("Panel32").visible(); }
  // This is the connection opened last, so fetch it again after a click that opens another one.
  test::FakeTcpClient& lastClient() { return t.network.last(); }
  // The window starts; the start-up question goes out and is answered with `reply`.
  void startAndAnswer(const std::string& reply) {
    // FormShow itself opens the connection, so the client can only be fetched afterwards. The
    // reply carries no end mark; it is acted on once the line has been quiet for kReplyQuietMs,
    // which is why the clock must move after the bytes arrive.
    app.mainWindow.FormShow();
    auto& c = lastClient();
    c.accept();
    t.clock.advance(100);
    c.receive(reply);
    t.clock.advance(net::UpdateService::kReplyQuietMs);
  }
  // The firmware question answered with `reply` (the modem reports nothing: all zeros).
  void askFirmware(const std::string& reply) {
    // Against an all-zero build a reply must end in _00 to be comparable. With that ending,
    // fw1_0000_0000_00 is newer by its version and fw0_0000_0000_00 is the same build.
    form.button("Getfirmware").click();
    auto& c = lastClient();
    c.accept();
    t.clock.advance(100);
    c.receive(reply);
    t.clock.advance(net::UpdateService::kReplyQuietMs);
  }
  // A status reply whose record carries this IMEI, as the dispatcher takes it.
  void statusWithImei(const std::string& imei) {
    // Three bytes precede the record, the second being its length, 18. The IMEI starts at record
    // byte 2, so 15 digits fill bytes 2 to 16 and byte 17 stays zero. The record has room for 16
    // characters at most; a longer argument would write past its end.
    std::vector<std::uint8_t> d = {0, 18, 0};
    std::vector<std::uint8_t> record(18, 0);
    std::copy(imei.begin(), imei.end(), record.begin() + 2);
    d.insert(d.end(), record.begin(), record.end());
    const auto frame = test::replyFrame(34, d);
    // The data begins after the frame's first 8 bytes. The view points into the local frame, which
    // therefore has to stay alive during the call.
    app.dispatcher.Read_Data(link::FrameView{link::kReplyMarker, 34, std::span(frame).subspan(8, d.size()), frame});
  }
  // Button29 pressed and the server sends this header and file.
  void download(const std::string& path, const std::string& bytes) {
    // An offer must already be on show, and the radio group set where the test depends on it. The
    // header announces the exact byte count, so the transfer is complete as soon as the second
    // receive has delivered the file.
    form.button("Button29").click();
    auto& c = lastClient();
    c.accept();
    c.receive("file#" + path + "#" + std::to_string(bytes.size()) + "#");
    c.receive(bytes);
    t.clock.advance(100);
  }
};

TEST_F(ServicesWindowFixture, StartUp_AsksTheBuiltInHostForANewerConfigurator) {
  startAndAnswer("QXKV_Config_v9.0.0.0.exe");
  // The first client of all belongs to the start-up question, which FormShow sends without any
  // click.
  const auto& c = *t.network.clients.front();
  EXPECT_EQ(c.host, "localhost");  // not config.ini's UpdServer
  EXPECT_EQ(c.port, 10500);
  EXPECT_EQ(c.written(), "Get_CONFUPD:Wayfinder#");
  EXPECT_TRUE(offerShown());
  EXPECT_EQ(form.label("Label429").caption(), "QXKV_Config_v9.0.0.0.exe");
  EXPECT_EQ(form.label("Label430").caption(), message(shell::kMessageNewConfiguratorOffer));
  // Clicking this picture dismisses the offer without downloading anything.
  form.picture("Image4").click();
  EXPECT_FALSE(offerShown());
}

TEST_F(ServicesWindowFixture, StartUp_QuietWhenTheServiceIsAwayOrOlder) {
  app.mainWindow.FormShow();
  // Nobody asked for the start-up check, so its failure stays silent. The same failure after a
  // click on Getfirmware is reported to the user.
  lastClient().fail(1000, "Connection refused");
  EXPECT_EQ(shownMessage(), "");
  // This shows the window a second time, which asks the question again over a new connection.
  startAndAnswer("QXKV_Config_v0.9.exe");
  EXPECT_FALSE(offerShown());
  EXPECT_EQ(shownMessage(), "");
}

TEST_F(ServicesWindowFixture, AnAnswerThatOffersNothingLeavesTheOfferOnShow) {
  startAndAnswer("QXKV_Config_v9.0.0.0.exe");
  // The modem reports all zeros, so this build equals the running one and offers nothing. The
  // configurator offer, kind 2, must survive with both its labels untouched; otherwise a later
  // download would ask for the wrong file.
  askFirmware("qxt402_fw0_0000_0000_00.bin");
  EXPECT_TRUE(offerShown());
  EXPECT_EQ(form.label("Label429").caption(), "QXKV_Config_v9.0.0.0.exe");
  EXPECT_EQ(form.label("Label430").caption(), message(shell::kMessageNewConfiguratorOffer));
  EXPECT_EQ(app.servicesWindow.offerKind(), 2);
}

TEST_F(ServicesWindowFixture, GetFirmware_AsksTheSettingsAddressAndSaysWhenNothingIsNewer) {
  app.mainWindow.FormShow();
  app.mainWindow.SelectPage(shell::kPageFirmware);
  askFirmware("qxt402_fw0_0000_0000_00.bin");
  const auto& c = lastClient();
  EXPECT_EQ(c.host, "updates.example");
  EXPECT_EQ(c.port, 10600);
  EXPECT_EQ(c.written(), "Get_FW,type=10");
  EXPECT_FALSE(offerShown());
  EXPECT_EQ(shownMessage(), message(shell::kMessageNoNewerFirmware));

  // Version 1 against the modem's 0, with equal last parts, is enough for an offer.
  askFirmware("qxt402_fw1_0000_0000_00.bin");
  EXPECT_TRUE(offerShown());
  EXPECT_EQ(form.label("Label430").caption(), message(shell::kMessageNewFirmwareOffer));

  // The panel is hidden by hand, so the failed question that follows starts with no offer on show.
  // Its message joins the language file's text with the error code and the system's own wording.
  form.get<form::Group>("Panel32").setVisible(false);
  form.button("Getfirmware").click();
  lastClient().fail(1000, "Connection refused");
  EXPECT_EQ(shownMessage(), message(shell::kMessageUpdateServerError) + " 1000 (Connection refused)");
}

TEST_F(ServicesWindowFixture, DownloadOnly_StoresAndNamesTheFolder) {
  app.mainWindow.FormShow();
  askFirmware("qxt402_fw1_0000_0000_00.bin");
  // Index 0 only stores the file; index 1 also goes on to install it.
  form.radioGroup("RzRadioGroup1").setIndex(0);
  // The server's header carries a folder, but only the last component names the stored file, so
  // nothing is created outside or below the Downloads folder.
  download("files\\qxt402_fw1_0000_0000_00.bin", "abc");
  const auto folder = app.paths.downloadsDir;
  EXPECT_EQ(t.dir.read("Downloads/qxt402_fw1_0000_0000_00.bin"), "abc");
  EXPECT_EQ(shownMessage(), message(shell::kMessageFileWord) + " qxt402_fw1_0000_0000_00.bin " +
                                message(shell::kMessageSavedToFolder) + " " + folder.string());
  EXPECT_EQ(form.label("Label431").caption(), message(shell::kMessageFileReceived));
  EXPECT_FALSE(offerShown());
  // Both writes of the connection are joined here: the request first, then "EndTransfer", the
  // client's confirmation of the received file.
  EXPECT_EQ(lastClient().written(), "GetFile=qxt402_fw1_0000_0000_00.bin#EndTransfer");
}

TEST_F(ServicesWindowFixture, DownloadedConfiguratorIsNeverRun) {
  startAndAnswer("QXKV_Config_v9.0.0.0.exe");
  // Even with this choice a configurator is only stored. The user is told to install it by hand,
  // and nothing is handed to the system to open.
  form.radioGroup("RzRadioGroup1").setIndex(1);  // download and update
  download("QXKV_Config_v9.0.0.0.exe", "MZ");
  EXPECT_TRUE(t.shellOpen.opened.empty());
  EXPECT_TRUE(std::filesystem::exists(app.paths.downloadsDir / "QXKV_Config_v9.0.0.0.exe"));
  EXPECT_NE(shownMessage().find(message(shell::kMessageInstallByHand)), std::string::npos);
  EXPECT_FALSE(offerShown());
}

TEST_F(ServicesWindowFixture, FirmwareDownloadAndInstall_OpensTheFileAndProgramsIt) {
  app.mainWindow.FormShow();
  askFirmware("qxt402_fw5_2026_0001_00.bin");
  form.radioGroup("RzRadioGroup1").setIndex(1);
  // The bytes form a firmware image with the default header, which this modem accepts. The stored
  // file is opened and programming starts without a further click, so the path, the page and the
  // running state are all checked.
  download("qxt402_fw5_2026_0001_00.bin", test::firmwareBytes(test::Header{}));
  EXPECT_EQ(form.pages("RzPageControl1").activePage(), shell::kPageFirmware);
  ASSERT_TRUE(app.flashing.firmware_file());
  EXPECT_EQ(app.flashing.firmware_file()->path, (app.paths.downloadsDir / "qxt402_fw5_2026_0001_00.bin").string());
  EXPECT_TRUE(app.flash.running());
  EXPECT_EQ(shownMessage(), message(shell::kMessageFirmwareDownloadedFlashing));
}

TEST_F(ServicesWindowFixture, FirmwareTheModemCannotTake_IsNotProgrammed) {
  app.mainWindow.FormShow();
  askFirmware("qxt402_fw5_2026_0001_00.bin");
  form.radioGroup("RzRadioGroup1").setIndex(1);
  test::Header other;
  // The offer and file name are the same as in the accepted case; only the type inside the image
  // differs. The decision therefore rests on the file's content and not on its name.
  other.type = 3;
  download("qxt402_fw5_2026_0001_00.bin", test::firmwareBytes(other));
  EXPECT_FALSE(app.flash.running());
  EXPECT_EQ(shownMessage(), message(shell::kMessageWrongHardware));
}

TEST_F(ServicesWindowFixture, DownloadProblems_KeepTheOfferForAnotherTry) {
  app.mainWindow.FormShow();
  askFirmware("qxt402_fw1_0000_0000_00.bin");
  form.button("Button29").click();
  EXPECT_EQ(form.label("Label431").caption(), message(shell::kMessageDownloadStarted));
  auto& c = lastClient();
  EXPECT_EQ(c.host, "updates.example");
  EXPECT_EQ(c.port, 10600);
  c.accept();
  EXPECT_EQ(form.label("Label431").caption(), message(shell::kMessageConnected));
  // The name is refused as soon as the header arrives, before any file byte. Not even the
  // Downloads folder has been created by then, and the offer stays up for another try.
  c.receive("file#..#3#");
  EXPECT_TRUE(offerShown());
  const i18n::FormatArg name[] = {std::string("..")};
  EXPECT_EQ(shownMessage(), app.language.FormatMessage(shell::kMessageDownloadNameRefused, name).text);
  EXPECT_FALSE(std::filesystem::exists(app.paths.downloadsDir));

  form.button("Button29").click();
  lastClient().accept();
  // This answer has no "#" after "file", so it is no header. Asking again for a file the server
  // does not have would be pointless, and here the offer goes away.
  lastClient().receive("file not exists");
  EXPECT_EQ(shownMessage(), message(shell::kMessageNoSuchFileOnServer));
  EXPECT_FALSE(offerShown());
}

// A file of the offered name in Downloads is replaced only when the user says Yes; No keeps
// it, stores nothing and leaves the offer for another try.
TEST_F(ServicesWindowFixture, Download_ReplacesAFileOfItsNameOnlyWhenTheUserSaysYes) {
  app.mainWindow.FormShow();
  askFirmware("qxt402_fw1_0000_0000_00.bin");
  form.radioGroup("RzRadioGroup1").setIndex(0);
  std::filesystem::create_directories(app.paths.downloadsDir);
  t.dir.write("Downloads/qxt402_fw1_0000_0000_00.bin", "old");
  const auto path = (app.paths.downloadsDir / "qxt402_fw1_0000_0000_00.bin").string();
  // The fake dialog answers No, so the bytes received are dropped, the old content stays, and the
  // message names the path that was kept.
  t.dialogs.answer = false;
  download("qxt402_fw1_0000_0000_00.bin", "abc");
  // An assertion that ends the test is needed here, because the next lines index the first
  // question.
  ASSERT_EQ(t.dialogs.asked.size(), 1U);
  EXPECT_EQ(t.dialogs.asked[0].first, message(shell::kMessageDownloadTitle));
  EXPECT_NE(t.dialogs.asked[0].second.find(path), std::string::npos) << t.dialogs.asked[0].second;
  EXPECT_EQ(t.dir.read("Downloads/qxt402_fw1_0000_0000_00.bin"), "old");
  const i18n::FormatArg kept[] = {path};
  EXPECT_EQ(shownMessage(), app.language.FormatMessage(shell::kMessageDownloadedNotStored, kept).text);
  EXPECT_TRUE(offerShown());

  t.dialogs.answer = true;
  // No new firmware question is needed, since the offer survived the refusal. The old file still
  // stands there, so the user is asked a second time.
  download("qxt402_fw1_0000_0000_00.bin", "abc");
  EXPECT_EQ(t.dialogs.asked.size(), 2U);
  EXPECT_EQ(t.dir.read("Downloads/qxt402_fw1_0000_0000_00.bin"), "abc");
  EXPECT_FALSE(offerShown());
}

// The offer panel shows the server's name with its control characters escaped, and the
// download asks for the name byte for byte as the server gave it.
TEST_F(ServicesWindowFixture, Offer_ShowsTheServersNameEscapedAndAsksForItAsItCame) {
  app.mainWindow.FormShow();
  askFirmware("qxt402_fw1_0000_0000_00\x1b[2J\x1b]0;x\x07.bin");
  ASSERT_TRUE(offerShown());
  EXPECT_EQ(form.label("Label429").caption(), "qxt402_fw1_0000_0000_00\\x1B[2J\\x1B]0;x\\x07.bin");
  form.button("Button29").click();
  lastClient().accept();
  // The escaped form belongs on the label only; sent to the server, it would name a file that does
  // not exist there.
  EXPECT_EQ(lastClient().written(), "GetFile=qxt402_fw1_0000_0000_00\x1b[2J\x1b]0;x\x07.bin#");
}

TEST_F(ServicesWindowFixture, Cloud_DamagedConfigurationIsRefusedAndTheEditorsKeepTheirs) {
  app.mainWindow.FormShow();
  const std::string pathBefore = app.session.CurrentConfigPath;
  form.edit("IMEICLOUD").setText("356938035643809");
  form.button("DownloadConfigButton").click();
  auto& down = lastClient();
  down.accept();
  down.receive("file#356938035643809.fcg#2000#");
  // The byte count matches the header, so the transfer itself succeeds and the refusal comes from
  // the content. The exchange file must be gone afterwards and the current path unchanged.
  down.receive(std::string(2000, 'Q'));
  const i18n::FormatArg reason[] = {message(shell::kMessageCloudNotAConfiguration)};
  EXPECT_EQ(shownMessage(), app.language.FormatMessage(shell::kMessageCloudConfigurationRefused, reason).text);
  EXPECT_EQ(app.session.CurrentConfigPath, pathBefore);
  EXPECT_FALSE(std::filesystem::exists(app.paths.tempConfig));
}

TEST_F(ServicesWindowFixture, Cloud_EmptyKeyAndAKeyThatIsNoImei) {
  app.mainWindow.FormShow();
  // Counted after FormShow, which has opened a connection of its own. Both refusals happen before
  // any connection is made, so the count must not move.
  const auto before = t.network.clients.size();
  form.button("UploadConfigButton").click();
  EXPECT_EQ(shownMessage(), message(shell::kMessageInputEmpty));
  form.edit("IMEICLOUD").setText("12#34");
  form.button("DownloadConfigButton").click();
  EXPECT_NE(shownMessage().find("12#34"), std::string::npos);
  EXPECT_EQ(t.network.clients.size(), before);
}

// The downloaded configuration is named after the cloud and its key, never after the
// exchange file it passed through; the editors' own file stays the one before, so that a
// save asks where and the next start does not open the exchange file.
TEST_F(ServicesWindowFixture, Cloud_UploadThenDownloadNamesTheCloudNotTheExchangeFile) {
  app.mainWindow.FormShow();
  const std::string pathBefore = app.session.CurrentConfigPath;
  form.edit("IMEICLOUD").setText("356938035643809");
  form.button("UploadConfigButton").click();
  auto& up = lastClient();
  EXPECT_EQ(up.host, "updates.example");
  EXPECT_EQ(up.port, 10900);
  up.accept();
  EXPECT_EQ(up.written(), "file#356938035643809#1046#");
  // The header goes out at once, and the configuration's bytes follow only when the clock has
  // moved on.
  t.clock.advance(200);
  // The exchange file holds exactly the bytes that were sent, so it serves both as the expected
  // upload and as the server's later answer.
  const std::string sent = t.dir.read("temp.fcg");
  EXPECT_EQ(up.writes.back(), std::vector<std::uint8_t>(sent.begin(), sent.end()));
  up.receive("EndTransfer");
  EXPECT_EQ(shownMessage(), message(shell::kMessageSentToCloud));

  // With the upload's copy removed, the comparison at the end of the test proves that the download
  // wrote the file anew.
  std::filesystem::remove(t.dir / "temp.fcg");
  form.button("DownloadConfigButton").click();
  auto& down = lastClient();
  down.accept();
  EXPECT_EQ(down.written(), "download#356938035643809#");
  down.receive("file#356938035643809.fcg#1046#");
  down.receive(sent);
  EXPECT_EQ(shownMessage(), message(shell::kMessageLoadedFromCloud));
  EXPECT_EQ(app.session.CurrentConfigPath, pathBefore);
  const std::string label = form.label("LConfigPath").caption();
  EXPECT_NE(label.find("356938035643809"), std::string::npos) << label;
  EXPECT_EQ(label.find("temp.fcg"), std::string::npos) << label;
  EXPECT_FALSE(app.configFiles.hasCurrentFile());
  EXPECT_EQ(t.dir.read("temp.fcg"), sent);
}

// The cloud key follows the connected modem until the user types another: the typed key
// stays through every status and is the one a download asks for; "this modem" puts the
// modem's IMEI back, and the key follows the modem again from there.
TEST_F(ServicesWindowFixture, CloudKey_FollowsTheModemUntilTyped) {
  auto& key = form.edit("IMEICLOUD");
  auto& thisModem = form.button("ModemIMEI");
  EXPECT_FALSE(thisModem.enabled()) << "no modem yet";
  statusWithImei("356938035643809");
  EXPECT_EQ(key.text(), "356938035643809");
  EXPECT_TRUE(thisModem.enabled());
  statusWithImei("356938035643810");  // another modem on the same port
  EXPECT_EQ(key.text(), "356938035643810");

  // Setting a text different from the modem's IMEI stands for the user's typing. The next status
  // reports the modem again and must not overwrite it.
  key.setText("490154203237518");
  statusWithImei("356938035643810");
  EXPECT_EQ(key.text(), "490154203237518");
  form.button("DownloadConfigButton").click();
  lastClient().accept();
  EXPECT_EQ(lastClient().written(), "download#490154203237518#");

  // The click does two things: it restores the modem's IMEI and ends the hold of the typed key, as
  // the next status with another IMEI shows.
  thisModem.click();
  EXPECT_EQ(key.text(), "356938035643810");
  statusWithImei("356938035643811");
  EXPECT_EQ(key.text(), "356938035643811");

  // Emptied by the user is the user's too.
  key.setText("");
  statusWithImei("356938035643811");
  EXPECT_EQ(key.text(), "");

  // Once the modem is gone there is no IMEI to put back.
  app.search.ClosePortConnection();
  EXPECT_FALSE(thisModem.enabled());
  // The click on the disabled button checks that the last modem's IMEI is not brought back after
  // the port has closed.
  thisModem.click();
  EXPECT_EQ(key.text(), "");
}

TEST_F(ServicesWindowFixture, Cloud_AutoSendConfigUploadsWithEveryWrite) {
  app.mainWindow.FormShow();
  form.edit("IMEICLOUD").setText("356938035643809");
  const auto before = t.network.clients.size();
  // With the box unchecked, writing to the device opens no connection. With it checked, the same
  // call opens exactly one, to the cloud port.
  app.exchange.LoadToDevice();
  EXPECT_EQ(t.network.clients.size(), before);
  form.checkBox("AutoSendConfig").setChecked(true);
  app.exchange.LoadToDevice();
  // The count must hold before lastClient is used, which would otherwise return the older start-up
  // connection.
  ASSERT_EQ(t.network.clients.size(), before + 1);
  EXPECT_EQ(lastClient().port, 10900);
}

}  // namespace

#pragma once

namespace qx::shell {

// Numbers of the language file's messages (section "Messages", keys M<number>).
enum Message : int {
  kMessageDefaultConfiguration = 0,
  kMessageReading = 2,
  kMessageWriting = 3,
  kMessageNoAnswer = 4,
  kMessageBlockTooLong = 5,
  kMessageConfigurationRead = 6,
  kMessageConfigurationWritten = 7,
  kMessageFlashingDone = 9,
  kMessageFlashingNotAcknowledged = 10,
  kMessageWrongHardware = 12,
  kMessageUnknownBlock = 13,
  kMessageNotFirmware = 13,  // the same text serves both
  kMessageUnknownCommand = 16,
  kMessageDone = 18,
  kMessageServerWaiting = 20,
  kMessagePasswordRefused = 22,
  kMessagePasswordAccepted = 23,
  kMessageCommandFailed = 24,
  kMessageRestarting = 26,
  kMessageCommandRefused = 27,
  kMessageCommandDataInvalid = 28,
  kMessagePasswordRequired = 29,
  kMessageNothingChanged = 30,
  kMessageModemBusy = 31,
  kMessageTransparentOn = 32,
  kMessageCommandNotSupported = 33,
  kMessageFileWord = 35,  // "The file" NAME "was saved to the folder" FOLDER
  kMessageSavedToFolder = 36,
  kMessageFirmwareDownloadedFlashing = 37,
  kMessageTempConfigNotOpened = 38,
  kMessageNoNewerFirmware = 40,
  kMessageNotInCloud = 41,
  kMessageReceivingFile = 42,
  kMessageFileReceived = 43,
  kMessageSentToCloud = 44,
  kMessageRemoteConnected = 45,  // followed by ", IP:" and the peer's address
  kMessageConnected = 45,        // the download's connection is up
  kMessageDownloadStarted = 46,
  kMessageNotAConfigurationFile = 47,
  kMessageLoadedFromCloud = 50,
  kMessageChecksumError = 51,
  kMessageResumeFlash1 = 52,  // the resume question: 52, number, 53, offset
  kMessageResumeFlash2 = 53,
  kMessageChooseFirmwareFirst = 54,
  kMessageRemoteFlashSent = 55,
  kMessageRemoteWhileSerial = 56,
  kMessageRemoteClosed = 57,
  kMessageRemoteReset = 58,
  kMessageServerStopped = 59,
  kMessageNoSuchFileOnServer = 60,
  kMessageFileNotOpened = 65,
  kMessageFileNotSaved = 66,
  kMessageFlashWriteFailed = 67,
  kMessageWrongDataSize = 68,
  kMessageOperationStopped = 69,
  kMessageFileSize = 70,  // followed by a blank and the announced size
  kMessageModbusSwitchedOff = 71,
  kMessageModbusExcluded = 72,
  // This program's own, from 100 on.
  kMessageSettingsUnreadable = 100,
  kMessageAddressWithoutPort = 101,  // a format: the connection's number
  kMessageAddressWithoutPortTitle = 102,
  kMessageWritePartial = 103,
  kMessageWritePartialTitle = 104,
  kMessageModbusIdAndRegisterMissing = 105,
  kMessageModbusFunctionMissing = 106,
  kMessageModbusTableFull = 107,
  kMessageModbusEntryNotFound = 108,
  kMessageDirectionsFull = 109,
  kMessageOpenConfigTitle = 110,
  kMessageSaveConfigTitle = 111,
  kMessageConfigFileKind = 112,  // the dialogs' kind of file, before " (*.fcg)"
  // The link caption after the port's name.
  kMessageLinkNotConnected = 113,
  kMessageLinkSearching = 114,
  kMessageLinkBootloader = 115,  // a format: the bootloader's major and minor version
  kMessageLinkPermissionDenied = 116,
  kMessageUnknownStatus = 117,  // a format: the status byte
  // Values refused when the editors become an image; formats naming the field by its
  // caption: (caption, text), (caption, text, min, max), (caption, character).
  kMessageFieldNotANumber = 120,
  kMessageFieldOutOfRange = 121,
  kMessageFieldCharacter = 122,
  // The configuration label after a read from the modem: (IMEI, time) and (time).
  kMessageReadFromModem = 123,
  kMessageReadFromModemNoImei = 124,
  // Before a read, a file or the factory values replace edits not yet saved or written.
  kMessageReplaceEdits = 125,
  kMessageReplaceEditsTitle = 126,
  // Firmware files and flashing.
  kMessageFirmwareIncomplete = 127,
  kMessageFirmwareTooLarge = 128,
  kMessageCloseWhileFlashing = 129,
  kMessageFirmwareUpdateTitle = 130,
  kMessageNewFirmwareRuns = 131,      // a format: the version
  kMessageOldFirmwareReported = 132,  // a format: the version reported, the version written
  kMessageOpenFirmwareTitle = 133,

  kMessageServerPortInvalid = 134,  // a format: the port's text
  kMessageServerNotOpened = 135,    // a format: the port
  kMessageAllowListInvalid = 136,   // a format: the entry of config.ini [Remote] Allow

  // The network services.
  kMessageNewFirmwareOffer = 140,
  kMessageNewConfiguratorOffer = 141,
  kMessageInputEmpty = 142,
  kMessageDownloadNameRefused = 143,  // a format: the server's path
  kMessageDownloadSizeRefused = 144,  // a format: the size text as it came
  kMessageDownloadTooManyBytes = 145,
  kMessageServerSilent = 146,  // a format: the seconds waited
  kMessageDownloadBusy = 147,
  kMessageCloudKeyRefused = 148,  // a format: the key as typed
  kMessageInstallByHand = 149,
  kMessageServerClosed = 150,
  // Followed by a blank, the socket's error code and its reason.
  kMessageUpdateServerError = 151,
  kMessageDownloadServerError = 152,
  kMessageUploadServerError = 153,
  // Writes read back.
  kMessageWrittenAndVerified = 180,
  kMessageVerifyMismatch = 181,  // a format: the blocks that differ (182, 183)
  kMessageBlock1 = 182,
  kMessageBlock2 = 183,
  // One operation at a time; writes whose end is not known.
  kMessageBusy = 190,
  kMessageWriteUnconfirmed = 191,
  kMessageReconnectThenCheck = 192,
  kMessageCheckOrWriteAgain = 193,
  kMessageButtonCheckModem = 194,
  kMessageButtonWriteAgain = 195,
  kMessageButtonCancel = 196,
  kMessagePasswordRequiredShort = 197,
  kMessageLinkLostShort = 198,
  // What a write would change, asked before it.
  kMessageWriteReviewTitle = 199,
  kMessageWriteReviewChanges = 200,  // a format: the number of changes
  kMessageWriteReviewNoChange = 201,
  kMessageWriteReviewReadFailed = 202,  // a format: why the read failed
  kMessageButtonWrite = 203,
  kMessageWriteReviewOwnEdits = 204,
  kMessageChangeRow = 205,        // a format: the row's number
  kMessageChangeDirection = 206,  // a format: the row's number
  kMessageChangeEmpty = 207,
  kMessageChangeOn = 208,
  kMessageChangeOff = 209,
  // Closing with edits neither saved nor written.
  kMessageCloseUnsaved = 210,
  kMessageCloseUnsavedTitle = 211,
  kMessageButtonSave = 212,
  kMessageButtonDiscard = 213,
  // The modem's port held by another program: (port, "program (pid N)"), (port); the link
  // caption after the port's name.
  kMessagePortInUseBy = 260,
  kMessagePortInUse = 261,
  kMessageLinkInUse = 262,
  // A configuration from the cloud that is no whole, undamaged .fcg: (reason), and the
  // reasons; 266 takes the block's name (182, 183).
  kMessageCloudConfigurationRefused = 263,
  kMessageCloudNotAConfiguration = 264,
  kMessageConfigurationIncomplete = 265,
  kMessageBlockFailsCheck = 266,
  // A download meets a file of its name in Downloads: the question (path) and its title;
  // the answer No (path).
  kMessageReplaceDownloaded = 267,
  kMessageDownloadTitle = 268,
  kMessageDownloadedNotStored = 269,
  // Damaged firmware files, refused whole: (the size the header announces, the file's
  // size) and (the image's CRC-32, the header's).
  kMessageFirmwareWrongSize = 240,
  kMessageFirmwareWrongCrc = 241,
  // A save refused because something other than a file stands at its path: (the path).
  kMessageNotARegularFile = 242,
  // A text setting holding a control character: (the setting's caption, the character shown
  // escaped, "\n").
  kMessageFieldControlCharacter = 243,
  // Flashing that did not finish, and what the modem runs.
  kMessageFlashLinkLost = 220,
  kMessageBootloaderNotBack = 221,       // a format: the seconds waited
  kMessageFlashWaitingBootloader = 222,  // a format: the file's name
  kMessageModemFirmware = 223,           // a format: the version and the build
  // A remote flash whose blocks can no longer be sent: (the bytes sent, the file's size).
  kMessageRemoteFlashLinkLost = 270,
  // The configuration label after a download from the cloud: (the cloud key, the modem's IMEI).
  kMessageFromCloud = 280,
  // The recent files of the Open picture: the hint's addition, the list's end, an empty list.
  kMessageRecentFilesHint = 281,
  kMessageRecentFilesClear = 282,
  kMessageRecentFilesNone = 283,
  // The About dialog: its title and the button's hint, then the lines (program, toolkit,
  // language file; each with its version), no modem, the copy and close buttons.
  kMessageAboutTitle = 284,
  kMessageAboutProgram = 285,
  kMessageAboutToolkit = 286,
  kMessageAboutLanguageFile = 287,
  kMessageAboutNoModem = 288,
  kMessageAboutCopy = 289,
  kMessageAboutClose = 290,
  // The servers' settings dialog: its title (and the button that opens it), the two
  // servers, the fields, the test and its results, the problems of an address.
  kMessageServersTitle = 291,
  kMessageServersUpdate = 292,
  kMessageServersCloud = 293,
  kMessageServersHost = 294,
  kMessageServersPort = 295,
  kMessageServersTest = 296,
  kMessageServersTesting = 297,
  kMessageServersReached = 298,
  kMessageServersNotReached = 299,
  kMessageServersNoAnswer = 300,
  kMessageServersOffline = 301,
  kMessageServersHostEmpty = 302,
  kMessageServersHostInvalid = 303,
  kMessageServersPortInvalid = 304,
  kMessageServersNotSaved = 305,
  kMessageServersSave = 306,
  kMessageServersCancel = 307,
  // What the command line has, in the window (the Open picture's menu): the comparison of
  // the editors with a file ((file, count) and (file)), the exports, their kinds of file,
  // and a saved or unsaved export (the path).
  kMessageCompareWithFile = 308,
  kMessageExportSettings = 309,
  kMessageExportHistory = 310,
  kMessageCompareDiffers = 311,
  kMessageCompareSame = 312,
  kMessageCompareTitle = 313,
  kMessageExportJsonKind = 314,
  kMessageExportTextKind = 315,
  kMessageExportCsvKind = 316,
  kMessageExportSaved = 317,
  kMessageExportNotSaved = 318,
  // The fleet page: its picture's hint and title, the database it shows (the URL), its
  // buttons, the headings of its two tables and the names of job kinds and states (lists
  // separated by ";", in the order of fleet::JobKind and fleet::JobState), a database that
  // cannot be opened (the reason), one newer than the program, a store call that failed
  // (the reason); the queue dialog (title, captions, its kinds in the order write, flash,
  // read, status, restart, its buttons); a refused IMEI (the text), no firmware file, a
  // refused firmware file (file, reason) with the reasons (in the order of
  // firmware::FirmwareProblem from NotReadable), a damaged configuration (the reason), a
  // queued job (id, IMEI, kind), a cancelled one (id) and one that cannot be (id); the
  // servers dialog's database row and its refusal; a modem never seen.
  kMessageFleetTitle = 320,
  kMessageFleetDatabase = 321,
  kMessageFleetRefresh = 322,
  kMessageFleetCancelJob = 323,
  kMessageFleetQueue = 324,
  kMessageFleetAllModems = 325,
  kMessageFleetModemHeadings = 326,
  kMessageFleetJobHeadings = 327,
  kMessageFleetKinds = 328,
  kMessageFleetStates = 329,
  kMessageFleetCannotOpen = 330,
  kMessageFleetNewerSchema = 331,
  kMessageFleetStoreFailed = 332,
  kMessageFleetQueueTitle = 333,
  kMessageFleetImei = 334,
  kMessageFleetJobKind = 335,
  kMessageFleetQueueKinds = 336,
  kMessageFleetAdd = 337,
  kMessageFleetClose = 338,
  kMessageFleetBadImei = 339,
  kMessageFleetNoFirmware = 340,
  kMessageFleetFirmwareRefused = 341,
  kMessageFleetFirmwareProblems = 342,
  kMessageFleetDamagedConfiguration = 343,
  kMessageFleetQueued = 344,
  kMessageFleetCancelled = 345,
  kMessageFleetNotPending = 346,
  kMessageServersFleet = 347,
  kMessageServersFleetInvalid = 348,
  kMessageFleetNever = 349,
};

}  // namespace qx::shell

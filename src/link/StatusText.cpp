/*
 * Turns the status byte of a modem's reply into a text in the user's language. Each known status
 * selects a message number, and the language object supplies the wording.
 */
#include "link/StatusText.h"

#include "shell/MessageNumbers.h"

namespace qx::link {

std::string StatusText(const i18n::Language& language, std::uint8_t status) {
  // Stays negative for a status without a case, which marks it as unknown below.
  int message = -1;
  switch (status) {
    case 0:
      message = shell::kMessageDone;
      break;
    case 1:
      message = shell::kMessageCommandFailed;
      break;
    case 2:
      message = shell::kMessageCommandRefused;
      break;
    case 3:
      message = shell::kMessageCommandDataInvalid;
      break;
    case 4:
      message = shell::kMessagePasswordRequired;
      break;
    case 5:
      message = shell::kMessageNothingChanged;
      break;
    case 6:
      message = shell::kMessageModemBusy;
      break;
    case 7:
      message = shell::kMessageFileNotSaved;
      break;
    case 8:
      message = shell::kMessageFileNotOpened;
      break;
    case 9:
      message = shell::kMessageFlashWriteFailed;
      break;
    case 10:
      message = shell::kMessageWrongDataSize;
      break;
    case 11:
      message = shell::kMessageOperationStopped;
      break;
    case 254:
      message = shell::kMessageChecksumError;
      break;
    case 255:
      message = shell::kMessageCommandNotSupported;
      break;
    default:
      break;
  }
  // An unlisted status still shows its number: 12 has no case, so the built-in text gives "Error:
  // 12". Statuses 254 and 255 have their own cases and do not end here.
  if (message < 0) {
    const i18n::FormatArg args[] = {static_cast<long long>(status)};
    return language.FormatMessageDef(shell::kMessageUnknownStatus, "Error: %d", args);
  }
  return language.GetMessage(message);
}

}  // namespace qx::link

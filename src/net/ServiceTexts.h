#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx::net {

// The texts of the update, download and cloud dialogues: 8-bit, without terminator or line
// end, matched case-sensitively.
inline constexpr std::string_view kConfiguratorQuestion = "Get_CONFUPD:Wayfinder#";
inline constexpr std::string_view kFirmwareQuestionPrefix = "Get_FW,type=";
inline constexpr std::string_view kFileRequestPrefix = "GetFile=";
inline constexpr std::string_view kFileNotExists = "file not exists";
inline constexpr std::string_view kEndTransfer = "EndTransfer";  // the file download's end, and the cloud's receipt
inline constexpr std::string_view kCloudEndTransfer = "endtransfer#";
inline constexpr std::string_view kCloudNotExists = "notexists";
inline constexpr std::string_view kHeaderStart = "file#";

inline constexpr std::uint16_t kUpdatePort = 10500;
// The longest reply of the update service that is read.
inline constexpr std::size_t kMaxReply = 2047;
// The largest file a header may announce.
inline constexpr std::uint32_t kMaxAnnouncedSize = 64U * 1024U * 1024U;
// The longest cloud key: an IMEI.
inline constexpr std::size_t kMaxCloudKey = 15;

// The running firmware as the status block reports it: version, two build numbers, last part.
struct FirmwareBuild {
  int version = 0;
  int build1 = 0;
  int build2 = 0;
  int last = 0;
};
// "V.B1.B2.H" as the status page shows it ("3.0012.0003.10"); nullopt when it is not that.
std::optional<FirmwareBuild> parseFirmwareBuild(std::string_view text);

// "Get_FW,type=" and the device type in decimal.
std::string firmwareQuestion(int deviceType);
// "GetFile=" NAME "#".
std::string fileRequest(std::string_view name);
// "file#" KEY "#" SIZE "#": the upload's header.
std::string cloudUploadHeader(std::string_view key, std::size_t size);
// "download#" KEY "#".
std::string cloudDownloadRequest(std::string_view key);

// A reply's text: the bytes up to the first zero byte.
std::string textUpToNul(std::span<const std::uint8_t> bytes);

// A text a server sent (a name, a size, an error), fit to show in the window or print on a
// terminal: printable ASCII and well-formed UTF-8 stay, while control characters (C0, DEL,
// C1 such as the terminal's CSI, the direction overrides) and bytes that are no UTF-8 are
// shown as "\xNN", so that no escape sequence reaches a terminal and no label is garbled.
// A text longer than maxChars characters is cut and ends in "...".
std::string printableServerText(std::string_view text, std::size_t maxChars = kMaxReply);

// Whether a reply names a file at all: a firmware's name holds "fw", a configurator's "KV".
// A service without one answers other words ("nofirmware", "noconfigurator").
bool namesFirmware(std::string_view reply);
bool namesConfigurator(std::string_view reply);

// Whether the firmware a reply names ("..fw3_0012_0004_10..") is newer than the running
// one. Numbers are read as atol reads them; the last part must match.
bool CompareBuildFW(std::string_view reply, const FirmwareBuild& running);
// Whether the configurator a reply names ("..._v1.0.4.0.exe") is newer than this one:
// the version texts compared byte by byte, so 1.0.10.0 is older than 1.0.9.0.
bool CompareConfiguratorVersion(std::string_view reply, std::string_view configuratorVersion);

// The name a received file is stored under: the last component of the server's path after
// "\" and "/". Nullopt for a name that must not be stored: empty, "." or "..", or holding a
// control character or ":".
std::optional<std::string> storedFileName(std::string_view serverPath);
// A cloud key is an IMEI: 1 to 15 decimal digits.
bool validCloudKey(std::string_view key);

// A header "file#" FIELD "#" SIZE "#" at the start of a read, and what follows it.
struct FileHeader {
  enum class Kind {
    NotHeader,  // the read does not begin with "file#"
    Header,     // a size from 1 to kMaxAnnouncedSize
    BadSize     // a size that is not that: refused before any buffer is made
  };
  Kind kind = Kind::NotHeader;
  std::string field;     // the path (download) or the name (cloud)
  std::string sizeText;  // as it came
  std::uint32_t size = 0;
  std::size_t length = 0;  // bytes of the header; file bytes follow it
};
FileHeader parseFileHeader(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace qx::net

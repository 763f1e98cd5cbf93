/*
 * Pins down the texts exchanged with the update and cloud services: the exact requests, how
 * replies are compared with the running version, and which names, keys and sizes are accepted. The
 * functions are called directly with no connection, so a failure points at the text rules alone.
 * Many tests walk a table of inputs and expected results and stream the row's text on failure, so
 * that the failing row can be told from the others.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/ServiceTexts.h"

using namespace qx;
using net::FileHeader;

namespace {

// The span owns nothing, so the text must outlive its use. A temporary string built inside a parse
// call lives until that whole expression ends.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return net::asBytes(text);
}

TEST(ServiceTexts, RequestsAreTheServicesTextsByteForByte) {
  EXPECT_EQ(net::firmwareQuestion(10), "Get_FW,type=10");
  EXPECT_EQ(net::kConfiguratorQuestion, "Get_CONFUPD:Wayfinder#");
  EXPECT_EQ(net::fileRequest("qxt402_fw5_2026_0002_01.bin"), "GetFile=qxt402_fw5_2026_0002_01.bin#");
  EXPECT_EQ(net::cloudDownloadRequest("356938035643809"), "download#356938035643809#");
  // The length adds up as "file#" 5, the key 15, "#" 1, "1044" 4 and "#" 1, which is 26.
  const std::string header = net::cloudUploadHeader("356938035643809", 1044);
  EXPECT_EQ(header, "file#356938035643809#1044#");
  EXPECT_EQ(header.size(), 26U);
}

TEST(ServiceTexts, CompareBuildFW_ReadsTheReplyAsAtolDoes) {
  struct Case {
    const char* reply;
    net::FirmwareBuild running;
    bool newer;
  };
  // The running build is given as version, first build, second build, last part. The last part
  // must match before the rest counts; then the first difference from the left decides, so
  // fw4_0001_0001 beats 3, 12, 3 although both its builds are lower. 259 wraps to 3 (259 - 256),
  // after which second build 4 against 3 makes it newer.
  const Case cases[] = {
      {"image_fw3_0012_0004_10.bin", {3, 12, 3, 10}, true},
      {"image_fw3_0012_0004_10.bin", {3, 12, 4, 10}, false},   // the same build
      {"image_fw9_0099_0099_11.bin", {3, 12, 3, 10}, false},   // another last part, whatever the rest
      {"image_fw4_0001_0001_10.bin", {3, 12, 3, 10}, true},    // a higher version
      {"image_fw2_9999_9999_10.bin", {3, 12, 3, 10}, false},   // a lower version
      {"image_fw3_0013_0000_10.bin", {3, 12, 3, 10}, true},    // a higher first build
      {"image_fw259_0012_0004_10.bin", {3, 12, 3, 10}, true},  // the version is a byte: 259 is 3
      // Without "fw" the version is read from the whole reply's second character on.
      {"x3_0012_0004_10", {3, 12, 3, 10}, true},
      {"", {0, 0, 0, 0}, false},
      {"fw", {0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::CompareBuildFW(c.reply, c.running), c.newer) << c.reply;
  }
}

TEST(ServiceTexts, CompareConfiguratorVersion_ComparesTheVersionTexts) {
  struct Case {
    const char* reply;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"ZazivuvavuviZI_v1.0.4.0.exe", "1.0.3.0", true},
      {"ZazivuvavuviZI_v1.0.10.0.exe", "1.0.9.0", false},  // textual: "1" < "9"
      {"ZazivuvavuviZI_v1.0.3.0.exe", "1.0.3.0", false},   // equal
      {"ZazivuvavuviZI_v1.0.3.0.1.exe", "1.0.3.0", true},  // longer, same start
      {"X1.0.4.0.exe", "1.0.3.0", true},                   // no "_v": the first character goes
      {"QXKV_v2.0.0.0.e", "1.0.3.0", true},                // ".e" cut though the text ends sooner
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::CompareConfiguratorVersion(c.reply, c.current), c.newer) << c.reply << " against " << c.current;
  }
}

TEST(ServiceTexts, StoredFileName_TakesTheLastComponentAndRefusesHostileNames) {
  // Both "/" and "\" separate components on every platform, and only the last component is judged.
  // That is why "C:\firmware\2026\fw.bin" gives a name while "C:" alone is refused for its colon,
  // and why leading ".." parts simply drop away.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"qxt402_fw5_2026_0002_01.bin", "qxt402_fw5_2026_0002_01.bin"},
      {"C:\\firmware\\2026\\fw.bin", "fw.bin"},
      {"/srv/files/fw.bin", "fw.bin"},
      {"..\\..\\..\\etc/passwd", "passwd"},
      {"mixed/sep\\name with blanks.bin", "name with blanks.bin"},
      {"", std::nullopt},
      {"folder\\", std::nullopt},
      {"folder/", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a\\..", std::nullopt},
      {"a/.", std::nullopt},
      {"C:", std::nullopt},
      {"file.bin:stream", std::nullopt},
      {"line\nbreak.bin", std::nullopt},
      {"tab\t.bin", std::nullopt},
      {"del\x7f.bin", std::nullopt},
      {"esc\x1b[2J.bin", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(net::storedFileName(path), expected) << path;
  }
}

// A server's text reaches a terminal or a label with no control character left to act on;
// printable text, Cyrillic included, stays as it came.
TEST(ServiceTexts, PrintableServerText_EscapesEveryControlCharacter) {
  // Some literals are split in two because a hex escape swallows every hex digit after it:
  // "\x9b31m" in one piece would be read as the escape 9b31. The malformed rows cover a two-byte
  // form of "/" that UTF-8 forbids, and a three-byte sequence cut after its second byte.
  const std::pair<std::string, std::string> cases[] = {
      {"qxt402_fw5_2026_0002_01.bin", "qxt402_fw5_2026_0002_01.bin"},
      {"прошивка_fw5.bin", "прошивка_fw5.bin"},
      {"\x1b]0;owned\x07\x1b[2Jname", "\\x1B]0;owned\\x07\\x1B[2Jname"},
      {"line\r\nbreak\ttab\x7f", "line\\x0D\\x0Abreak\\x09tab\\x7F"},
      {"c1 \xc2\x9b"
       "31m csi",
       "c1 \\xC2\\x9B31m csi"},  // U+009B, the terminal's CSI
      {"raw \x9b"
       "31m",
       "raw \\x9B31m"},  // no UTF-8: a byte of an 8-bit code page
      {"cp1251 \xcf\xf0\xe8", "cp1251 \\xCF\\xF0\\xE8"},
      {"flip \xe2\x80\xae"
       "nib.exe",
       "flip \\xE2\\x80\\xAEnib.exe"},  // U+202E turns the text around
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(net::printableServerText(text), shown) << shown;
  }
  EXPECT_EQ(net::printableServerText("abcdef", 3), "abc...");
  // The limit counts characters, not bytes: each of these letters takes two bytes in UTF-8, so a
  // limit of 2 keeps four bytes. The three dots come on top of the limit.
  EXPECT_EQ(net::printableServerText("абв", 2), "аб...");
}

TEST(ServiceTexts, ValidCloudKey_IsOneToFifteenDigits) {
  EXPECT_TRUE(net::validCloudKey("1"));
  EXPECT_TRUE(net::validCloudKey("356938035643809"));
  // The refused number has 16 digits, one too many. A "#" inside a key would add a field to a
  // request whose fields are separated by that very character.
  for (const char* key : {"", "3569380356438091", "12#34", "#", "abc", " 1", "1 ", "-1", "35693803564380\n"}) {
    EXPECT_FALSE(net::validCloudKey(key)) << key;
  }
}

TEST(ServiceTexts, ParseFileHeader_TakesSizesFromOneTo64MiBOnly) {
  // 67108864 is 64 * 1024 * 1024, the largest size taken. Leading zeros do no harm, and the
  // backslash in the name is no concern of the parser.
  for (const char* size : {"1", "1044", "67108864", "000000012"}) {
    const auto h = net::parseFileHeader(bytes(std::string("file#a\\b.bin#") + size + "#"));
    EXPECT_EQ(h.kind, FileHeader::Kind::Header) << size;
  }
  // 67108865 is one byte over the limit, and 4294967297 is 2^32 + 1, which would pass as 1 if it
  // were cut to 32 bits. The refused text stays available in sizeText.
  for (const char* size :
       {"0", "-1", "+5", " 5", "5 ", "0x10", "$10", "67108865", "4294967297", "99999999999", "", "12a", "1e3"}) {
    const auto h = net::parseFileHeader(bytes(std::string("file#a.bin#") + size + "#"));
    EXPECT_EQ(h.kind, FileHeader::Kind::BadSize) << size;
    EXPECT_EQ(h.sizeText, size);
  }
  // Once the prefix "file#" matches, a missing size is a bad size; without that exact prefix, case
  // included, the text is no header at all.
  EXPECT_EQ(net::parseFileHeader(bytes("file#")).kind, FileHeader::Kind::BadSize);
  EXPECT_EQ(net::parseFileHeader(bytes("File#a#1#")).kind, FileHeader::Kind::NotHeader);
  EXPECT_EQ(net::parseFileHeader(bytes("notexists#")).kind, FileHeader::Kind::NotHeader);
}

TEST(ServiceTexts, ParseFileHeader_SaysWhereTheFileBytesBegin) {
  std::string read = "file#dir\\fw.bin#5#";
  // The explicit length 5 is needed because building a string from the bare literal would stop at
  // its leading zero byte.
  read += std::string("\0#ab#", 5);  // file bytes may hold zero bytes and "#"
  const auto h = net::parseFileHeader(bytes(read));
  ASSERT_EQ(h.kind, FileHeader::Kind::Header);
  EXPECT_EQ(h.field, "dir\\fw.bin");
  EXPECT_EQ(h.size, 5U);
  // "file#" is 5 bytes, "dir\fw.bin" 10, then "#", "5" and "#" make 18, so the file's first byte
  // stands at index 18.
  EXPECT_EQ(h.length, 18U);
  // A size at the end of the read without its "#" is still the size.
  const auto open = net::parseFileHeader(bytes("file#x#1044"));
  EXPECT_EQ(open.kind, FileHeader::Kind::Header);
  EXPECT_EQ(open.size, 1044U);
}

TEST(ServiceTexts, ParseFirmwareBuild_ReadsTheStatusPagesForm) {
  const auto b = net::parseFirmwareBuild("3.0012.0003.10");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->version, 3);
  EXPECT_EQ(b->build1, 12);
  EXPECT_EQ(b->build2, 3);
  EXPECT_EQ(b->last, 10);
  // Exactly four decimal parts are taken. Here 256 is refused as too large for a byte, whereas a
  // reply's version wraps round; 65536 is likewise one more than 16 bits can hold.
  for (const char* text : {"", "3.12.3", "3.12.3.10.1", "256.1.1.1", "3.65536.1.1", "a.1.1.1", "3..1.1", "3.1.1.1 "}) {
    EXPECT_FALSE(net::parseFirmwareBuild(text)) << text;
  }
}

}  // namespace

/*
 * Pins down the bytes the codec gives the two blocks of the configuration image, and the way back
 * from bytes to controls. ReadConfigFromObjects encodes the form into the image and
 * WriteConfigToObjects decodes the image into the form; Write_config and Read_config do the same
 * for block 1, Write_config2 and Read_config2 for block 2. The tests start from the factory
 * defaults, change some controls or bytes, run one direction and compare the other side. Refusals
 * are compared by their whole message, and a refused encode must leave the image alone.
 */
#include <gtest/gtest.h>

#include "ConfigLang.h"
#include "CoreFixture.h"
#include "base/Crc16.h"
#include "config/ConfigControls.h"

using namespace qx;

namespace {

// b1 and b2 refer to the app's own image, not to copies: they show the latest encode, and bytes
// written through them are what the next decode reads.
struct CodecFixture : test::CoreFixture {
  config::Block& b1 = app.image.block1;
  config::Block& b2 = app.image.block2;

  CodecFixture() {
    useConfigLanguage();
    // LOGICGRID shows an operation as its number and as the text at that index in this list, so 3
    // appears as "Равно".
    form.list("LaCombo").setItems({"Нет", "Больше", "Меньше", "Равно"});
    app.configFiles.Load_default();
  }
  void encode() {
    // ASSERT_TRUE returns from this helper alone; the calling test goes on after a failed encode.
    const auto result = app.codec.ReadConfigFromObjects();
    ASSERT_TRUE(result.ok) << result.error;
  }
  std::string encodeError() {
    // A fatal assertion cannot be used in a function that returns a value, so this check is
    // non-fatal.
    const auto result = app.codec.ReadConfigFromObjects();
    EXPECT_FALSE(result.ok);
    return result.error;
  }
  static std::vector<std::uint8_t> bytes(const config::Block& b, std::size_t at, std::size_t n) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)};
  }
  // The low byte comes first: 0x22 followed by 0x25 is 0x2522, or 9506.
  static unsigned u16(const config::Block& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
  // A whole ModBus table row, as the table's editing fields fill one.
  void modbusRow(int row, const std::string& id) {
    // An ID makes the row count, and then its other columns are checked too: an empty column 3,
    // for instance, is refused. Row 0 holds the headings, so entries start at row 1.
    const std::string cells[] = {id, "100", "3", "1", "signed", "1"};
    for (int c = 0; c < 6; ++c)
      form.grid("ModGrid").setCell(row, c, cells[c]);
  }
};

using Bytes = std::vector<std::uint8_t>;

}  // namespace

TEST_F(CodecFixture, FactoryDefaultsEncodeBlock1AsTheFactoryImage) {
  encode();
  EXPECT_EQ(bytes(b1, 0, 5), (Bytes{0xAD, 0x01, 0x01, 0x02, 0x00}));
  EXPECT_EQ(u16(b1, 9), 9506U);
  EXPECT_EQ(u16(b1, 11), 9506U);
  EXPECT_EQ(b1[13], 0x00);
  // The three address records are 32 bytes apart. The host starts at offset 6 and the port at
  // offset 30, which leaves 24 bytes: 23 characters and the closing zero.
  for (std::size_t base : {108U, 140U, 172U}) {
    EXPECT_EQ(bytes(b1, base + 6, 8), (Bytes{'a', 'd', 'd', 'r', 'e', 's', 's', 0}));
    EXPECT_EQ(u16(b1, base + 30), 0U);
  }
  // The last four bytes are the baud rate, low byte first: 00 C2 01 00 is 0x1C200, or 115200, and
  // 80 25 00 00 below is 9600.
  EXPECT_EQ(bytes(b1, 204, 6), (Bytes{0x01, 0x00, 0x00, 0xC2, 0x01, 0x00}));
  EXPECT_EQ(bytes(b1, 210, 6), (Bytes{0x01, 0x00, 0x80, 0x25, 0x00, 0x00}));
  for (std::size_t base : {220U, 228U}) {
    EXPECT_EQ(bytes(b1, base, 8), (Bytes{0x00, 0x88, 0x13, 0x88, 0x13, 0x00, 0x00, 0x00}));
  }
  EXPECT_EQ(u16(b1, 255), 240U);
  EXPECT_EQ(bytes(b1, 309, 16), (Bytes{1, 4, 0, 0, 2, 4, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(b1[439], 2);
  EXPECT_EQ(bytes(b1, 440, 16), Bytes(16, 0));
  // The CRC covers the 510 bytes before it, timestamp included, so it has to be computed last.
  EXPECT_EQ(u16(b1, 510), base::Crc16(std::span<const std::uint8_t>(b1.data(), 510)));
}

TEST_F(CodecFixture, FactoryDefaultsEncodeBlock2WithoutEntriesOrRules) {
  // These two settings are made first so that loading the defaults has something to clear; a
  // leftover would show in byte 389 or among the entries.
  form.checkBox("MBEn").setChecked(true);
  form.grid("ModGrid").setCell(1, 0, "1");
  app.configFiles.Load_default();
  encode();
  // The same start as block 1, except that the third byte is 2 instead of 1.
  EXPECT_EQ(bytes(b2, 0, 4), (Bytes{0xAD, 0x01, 0x02, 0x02}));
  EXPECT_EQ(b2[388], 50);
  EXPECT_EQ(b2[389], 0);
  // 64 ModBus entries of 6 bytes fill bytes 4 to 387; the 40 bytes from 390 are ten rules of 4
  // bytes.
  EXPECT_EQ(bytes(b2, 4, 384), Bytes(384, 0));
  EXPECT_EQ(bytes(b2, 390, 40), Bytes(40, 0));
  EXPECT_FALSE(form.edit("UserAPN").visible());
  EXPECT_FALSE(form.edit("UserAPN2").visible());
}

TEST_F(CodecFixture, HostPortTextsSplitAtTheFirstColon) {
  struct Case {
    std::string text;
    std::string host;
    unsigned port;
    std::string shown;
  };
  // Without a colon the whole text is taken as the port, so "host" gives no host and port 0. The
  // port is read as a leading number: in "x: 81z" the blank is skipped and reading stops at the z,
  // giving 81, while "b:c" has no number and gives 0.
  const Case cases[] = {
      {"address:port", "address", 0, "address:0"},
      {"8080", "", 8080, ":8080"},
      {"host", "", 0, ":0"},
      {"a:b:c", "a", 0, "a:0"},
      {"x: 81z", "x", 81, "x:81"},
      {"h:65535", "h", 65535, "h:65535"},
      {"h:-0", "h", 0, "h:0"},
      {"h:+12", "h", 12, "h:12"},
  };
  for (const auto& c : cases) {
    form.edit("CON_ADR2").setText(c.text);
    // NTPADR follows the same rule with its own field: host at 283 and port 24 bytes later, at
    // 307.
    form.edit("NTPADR").setText(c.text);
    encode();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b1[146])), c.host) << c.text;
    EXPECT_EQ(u16(b1, 170), c.port) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b1[283])), c.host) << c.text;
    EXPECT_EQ(u16(b1, 307), c.port) << c.text;
    app.codec.Read_config();
    EXPECT_EQ(form.edit("CON_ADR2").text(), c.shown);
    EXPECT_EQ(form.edit("NTPADR").text(), c.shown);
  }
}

TEST_F(CodecFixture, CheckAddressIsStoredWholeWithItsPort) {
  form.edit("CHECKIP").setText("example.org:80");
  encode();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b1[258])), "example.org:80");
}

TEST_F(CodecFixture, RestartPeriodIsStoredInMinutesAndShownInWholeHours) {
  encode();
  EXPECT_EQ(u16(b1, 255), 240U);
  // 90 minutes is an hour and a half, and the half is dropped on display. The CRC is not renewed
  // after the change, and Read_config still takes the bytes as they are.
  b1[255] = 90;
  b1[256] = 0;
  app.codec.Read_config();
  EXPECT_EQ(form.edit("RESTARTTIME").text(), "1");
}

TEST_F(CodecFixture, EmptyNumericTextIsZero) {
  // Empty text counts as 0 in this edit and comes back as "0"; an empty required grid cell or an
  // unselected baud list is refused instead.
  form.edit("PassW").setText("");
  encode();
  EXPECT_EQ(u16(b1, 9), 0U);
  app.codec.Read_config();
  EXPECT_EQ(form.edit("PassW").text(), "0");
}

TEST_F(CodecFixture, FlagByteWithSim2AndEveryCheckBox) {
  for (const char* name : {"SMSFromAll", "CallFromAll", "AutoUpdate", "GetPass", "ASS", "NTPEN"}) {
    form.checkBox(name).setChecked(true);
  }
  form.radioGroup("SIMGROUP").setIndex(1);
  encode();
  // Six check boxes and the second SIM set seven bits of this byte; bit 5 (0x20) stays clear.
  EXPECT_EQ(b1[13], 0xDF);
}

TEST_F(CodecFixture, AllZeroImageDecodesToEmptySettings) {
  // These three settings differ from what zero bytes mean, so the decode has to reset them, not
  // merely leave them.
  form.checkBox("NTPEN").setChecked(true);
  form.list("OPERATOR").setIndex(5);
  form.checkList("UPSTR").setChecked(3, true);
  b1.fill(0);
  b2.fill(0);
  app.codec.WriteConfigToObjects();
  EXPECT_FALSE(form.checkBox("NTPEN").checked());
  EXPECT_FALSE(form.checkBox("RS232EN").checked());
  EXPECT_EQ(form.list("OPERATOR").index(), 0);
  EXPECT_EQ(form.list("IN1TYPE").index(), 0);
  EXPECT_EQ(form.list("UPFORMAT").index(), 0);
  EXPECT_EQ(form.list("SIMGROUP").index(), 0);
  // A rate of 0 is not in the lists, so both keep the selection the defaults gave them.
  EXPECT_EQ(form.list("RS232BAUD").selectedText(), "115200");
  EXPECT_EQ(form.list("RS485BAUD").selectedText(), "9600");
  EXPECT_EQ(form.edit("MNAME").text(), "");
  EXPECT_EQ(form.edit("CON_ADR1").text(), ":0");
  EXPECT_EQ(form.edit("NTPADR").text(), ":0");
  EXPECT_TRUE(app.directions.rows().empty());
  EXPECT_TRUE(form.checkList("UPSTR").checkedIndexes().empty());
  EXPECT_FALSE(form.edit("UserAPN").visible());
}

TEST_F(CodecFixture, EncodingTwiceDiffersOnlyInTimestampAndCrc) {
  encode();
  const auto first = b1;
  // The clock has to move, or the two timestamps would be equal and the last check would fail.
  t.clock.local.second += 7;
  encode();
  for (std::size_t i = 0; i < config::kBlockSize; ++i) {
    // Bytes 5 to 8 are the timestamp and 510 to 511 the CRC, which changes along with it.
    if ((i < 5 || i > 8) && i < 510) {
      EXPECT_EQ(first[i], b1[i]) << "byte " << i;
    }
  }
  EXPECT_NE(bytes(first, 5, 4), bytes(b1, 5, 4));
}

TEST_F(CodecFixture, TimestampIsLocalTimeCountedAsUtcAndRounded) {
  t.clock.local = {2024, 2, 29, 23, 59, 58, 600};
  encode();
  // The top byte is widened to unsigned before the shift, as a shift by 24 in a signed int could
  // reach the sign bit.
  const std::uint32_t stamp = b1[5] | (b1[6] << 8) | (b1[7] << 16) | (static_cast<std::uint32_t>(b1[8]) << 24);
  // 58 seconds and 600 milliseconds round up to 59, one second before 1 March 2024, counted
  // without a time zone offset.
  EXPECT_EQ(stamp, 1709251199U);
  EXPECT_EQ(app.configFiles.timestampText(), " (29.02.2024 23:59:59)");
}

TEST_F(CodecFixture, EncodingRefusesWhatCannotBeStoredAndNamesTheControl) {
  struct Case {
    const char* control;
    std::string text;
    std::string error;
  };
  // For an address the limit applies to the host: CON_ADR3 fails on its 24 letters, not on the
  // port. The CHECKIP text is built with an explicit length because a plain literal would end at
  // its zero byte.
  const Case cases[] = {
      {"CON_TIME2", "12a", "CON_TIME2: '12a' is not a valid integer value"},
      {"IN2Level", "-", "IN2Level: '-' is not a valid integer value"},
      {"UserAPN", std::string(40, 'a'), "UserAPN: the text is longer than the 39 characters its field holds"},
      {"SIMPIN", "12345", "SIMPIN: the text is longer than the 4 characters its field holds"},
      {"CON_ADR3", std::string(24, 'h') + ":1", "CON_ADR3: the text is longer than the 23 characters its field holds"},
      {"MNAME", "名", "MNAME: the character '名' cannot be written in Windows-1251"},
      // Control characters would reach the modem's SMS and links, and a terminal showing it.
      {"UserAPN", "internet\n", "UserAPN: the text holds the control character '\\n'"},
      {"MNAME", "a\x1b[2Jb", "MNAME: the text holds the control character '\\x1B'"},
      {"SIMNUM1", "+7\a", "SIMNUM1: the text holds the control character '\\x07'"},
      {"CHECKIP", std::string("8.8.8.8\0", 8), "CHECKIP: the text holds the control character '\\x00'"},
      {"CON_ADR1", "host\x7f:80", "CON_ADR1: the text holds the control character '\\x7F'"},
      {"UserAPN2", "a\tb", "UserAPN2: the text holds the control character '\\t'"},
  };
  for (const auto& c : cases) {
    // Encoding reports one error, so a bad text left from the previous case could hide the one
    // under test.
    app.configFiles.Load_default();
    form.edit(c.control).setText(c.text);
    EXPECT_EQ(encodeError(), c.error);
  }
  app.configFiles.Load_default();
  // The longest text that fits must pass, and "№", unlike "名", has a code in Windows-1251.
  form.edit("UserAPN").setText(std::string(39, 'a'));
  form.edit("MNAME").setText("Модем №1");
  encode();
  app.codec.Read_config();
  EXPECT_EQ(form.edit("MNAME").text(), "Модем №1");
}

// A value its field cannot hold is refused, never cut to the field's bits or wrapped
// below zero: the modem would otherwise store something the user never gave.
TEST_F(CodecFixture, ValuesOutsideWhatTheirFieldHoldsAreRefusedNotWrapped) {
  struct Case {
    const char* control;
    std::string text;
    std::string error;  // empty: accepted
  };
  // Cut to 16 bits, 65536 would become password 0 and 99999 would become 34463. The value is what
  // counts, not the number of digits, so "0009999" passes.
  const Case edits[] = {
      {"PassW", "99999", "PassW: '99999' is outside the range 0 to 9999"},
      {"PassW", "65536", "PassW: '65536' is outside the range 0 to 9999"},
      {"PassW", "-1", "PassW: '-1' is outside the range 0 to 9999"},
      {"PassW", "0009999", ""},
      {"CON_TIME1", "-5", "CON_TIME1: '-5' is outside the range 0 to 65000"},
      {"MBTimeout", "300", "MBTimeout: '300' is outside the range 0 to 250"},
      {"MBTimeout", "007", ""},
      {"RESTARTTIME", "65535", "RESTARTTIME: '65535' is outside the range 0 to 168"},
      {"IN1Level", "36001", "IN1Level: '36001' is outside the range 0 to 36000"},
      {"CON_ADR1", "h:70000", "CON_ADR1: the port '70000' is outside the range 0 to 65535"},
      {"NTPADR", "h:-1", "NTPADR: the port '-1' is outside the range 0 to 65535"},
  };
  for (const auto& c : edits) {
    SCOPED_TRACE(std::string(c.control) + " " + c.text);
    app.configFiles.Load_default();
    form.edit(c.control).setText(c.text);
    if (c.error.empty()) {
      encode();
    } else {
      EXPECT_EQ(encodeError(), c.error);
    }
  }
  app.configFiles.Load_default();
  form.edit("MBTimeout").setText("007");
  encode();
  EXPECT_EQ(b2[388], 7);

  app.configFiles.Load_default();
  // The mode shares a byte with the MBEn flag and has no room for "none", unlike OPERATOR below.
  form.radioGroup("MBMode").setIndex(-1);
  EXPECT_EQ(encodeError(), "MBMode: no item is chosen");
  app.configFiles.Load_default();
  form.list("OPERATOR").setIndex(-1);  // a whole byte keeps "none" (0xFF), which reads back as none
  encode();
  EXPECT_EQ(b1[16], 0xFF);

  struct GridCase {
    const char* grid;
    int column;
    std::string text;
    std::string error;
  };
  // Column 3 is stored less one, so its range must be checked before the subtraction, which would
  // overflow a 32-bit integer for -2147483648.
  const GridCase cells[] = {
      {"ModGrid", 0, "300", "ModGrid row 1, column 0: '300' is outside the range 1 to 255"},
      {"ModGrid", 0, "0", "ModGrid row 1, column 0: '0' is outside the range 1 to 255"},
      {"ModGrid", 1, "70000", "ModGrid row 1, column 1: '70000' is outside the range 0 to 65535"},
      {"ModGrid", 3, "", "ModGrid row 1, column 3: '' is outside the range 1 to 4"},
      {"ModGrid", 3, "-2147483648", "ModGrid row 1, column 3: '-2147483648' is outside the range 1 to 4"},
      {"ModGrid", 4, "Float", "ModGrid row 1, column 4: 'Float' is none of signed, unsigned, float"},
      {"ModGrid", 5, "16", "ModGrid row 1, column 5: '16' is none of 1, 2, 4, 8"},
      {"LOGICGRID", 0, "300", "LOGICGRID row 1, column 0: '300' is outside the range 0 to 255"},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(std::string(c.grid) + " " + std::to_string(c.column) + " " + c.text);
    app.configFiles.Load_default();
    // The row is valid apart from the cell under test, so the message can come from that cell
    // alone.
    modbusRow(1, "1");
    form.grid(c.grid).setCell(1, c.column, c.text);
    EXPECT_EQ(encodeError(), c.error);
  }
}

TEST_F(CodecFixture, GridCellsThatAreNotNumbersStopBlock2) {
  form.grid("ModGrid").setCell(2, 0, "1");
  form.grid("ModGrid").setCell(2, 1, "x");
  EXPECT_EQ(encodeError(), "ModGrid row 2, column 1: 'x' is not a valid integer value");
  // ModBus entries are encoded before the rules, so the bad row has to go before the rule's error
  // can be reached.
  form.grid("ModGrid").clearRow(2);
  form.grid("LOGICGRID").setCell(3, 4, "1.5");
  EXPECT_EQ(encodeError(), "LOGICGRID row 3, column 4: '1.5' is not a valid integer value");
}

// The image is what the modem write sends as its second block and what the status page
// labels its ModBus values from: an encode that fails must leave it as it was.
TEST_F(CodecFixture, FailedEncodingLeavesTheImageAsItWas) {
  modbusRow(1, "5");
  encode();
  const config::ConfigImage good = app.image;
  // With the time moved on, a rebuilt block 1 differs from the saved one in its timestamp.
  // Otherwise the MBTimeout case could not tell a replaced block from an untouched one.
  t.clock.local.second += 3;
  struct Case {
    const char* grid;  // nullptr: an edit
    const char* name;
    int row;
    int column;
    int failingBlock;
  };
  const Case cases[] = {
      {nullptr, "CON_TIME1", 0, 0, 1},      // block 1 stops half-way
      {nullptr, "MBTimeout", 0, 0, 2},      // block 1 built, block 2 stops at once
      {"ModGrid", "ModGrid", 2, 1, 2},      // block 2 stops after its first entry
      {"LOGICGRID", "LOGICGRID", 4, 2, 2},  // block 2 stops among the rules
  };
  for (const auto& c : cases) {
    app.configFiles.Load_default();
    modbusRow(1, "5");
    if (c.grid == nullptr) {
      form.edit(c.name).setText("x");
    } else {
      if (c.grid == std::string("ModGrid"))
        modbusRow(c.row, "1");
      form.grid(c.grid).setCell(c.row, 0, "1");
      form.grid(c.grid).setCell(c.row, c.column, "x");
    }
    encodeError();
    EXPECT_EQ(app.image.block1, good.block1) << c.name;
    EXPECT_EQ(app.image.block2, good.block2) << c.name;
    // Encoding the failing block by itself must be refused too, and again leave both blocks alone.
    EXPECT_FALSE(c.failingBlock == 1 ? app.codec.Write_config().ok : app.codec.Write_config2().ok) << c.name;
    EXPECT_EQ(app.image.block1, good.block1) << c.name;
    EXPECT_EQ(app.image.block2, good.block2) << c.name;
  }
}

TEST_F(CodecFixture, BaudListWithoutSelectionFailsWithTheConversionError) {
  // The rate is encoded from the selected text, not from the index, so no selection reads as an
  // empty number.
  form.list("RS485BAUD").setIndex(-1);
  EXPECT_EQ(encodeError(), "RS485BAUD: '' is not a valid integer value");
}

TEST_F(CodecFixture, PortAndInputRecords) {
  form.checkBox("RS232EN").setChecked(true);
  form.list("RS232STOP").setIndex(1);
  form.list("RS232PAR").setIndex(2);
  form.list("RS232BAUD").setIndex(5);
  form.list("IN1TYPE").setIndex(1);
  form.list("IN1State").setIndex(1);
  form.edit("IN1Level").setText("5000");
  encode();
  // 0x0B is 1 | 1 << 1 | 2 << 2: the enable box, stop index 1 and parity index 2. The input
  // record's 0x11 has a 1 in each half, for type and state.
  EXPECT_EQ(bytes(b1, 204, 6), (Bytes{0x0B, 0x00, 0x00, 0xC2, 0x01, 0x00}));
  EXPECT_EQ(bytes(b1, 220, 5), (Bytes{0x11, 0x88, 0x13, 0x88, 0x13}));
  // A baud rate that is not in the list leaves the selection alone.
  b1[206] = 0xB0;
  b1[207] = 0x04;
  b1[208] = 0;
  form.list("RS232BAUD").setIndex(2);
  app.codec.Read_config();
  // Bytes B0 04 00 00 mean 1200, which the list lacks, so index 2 stays selected.
  EXPECT_EQ(form.list("RS232BAUD").selectedText(), "19200");
  EXPECT_EQ(form.list("RS232PAR").index(), 2);
  EXPECT_EQ(form.list("IN1State").index(), 1);
}

TEST_F(CodecFixture, DirectionRowsWithoutSourceAreDroppedAndTheRestPacked) {
  app.directions.ClearSrcDstPanel();
  app.directions.AddSrcDst({1, 4, 0x12, 0});
  app.directions.AddSrcDst({0, 5, 0, 0});
  app.directions.AddSrcDst({2, 6, 0x01, 0});
  encode();
  EXPECT_EQ(bytes(b1, 309, 12), (Bytes{1, 4, 0x12, 0, 2, 6, 0x01, 0, 0, 0, 0, 0}));
  // 24 direction records of 4 bytes end at byte 405; the 84 bytes after the first three must be
  // zero.
  EXPECT_EQ(bytes(b1, 321, 84), Bytes(84, 0));

  std::fill(b1.begin() + 309, b1.begin() + 405, 0);
  // Only the sixth record is filled, at 5 * 4 = 20 bytes in, and it must come back as the first
  // row. Its third byte, 0x21, splits into 2 for cb2 and 1 for cb4.
  b1[309 + 20] = 3;
  b1[309 + 21] = 7;
  b1[309 + 22] = 0x21;
  app.codec.Read_config();
  ASSERT_EQ(app.directions.rows().size(), 1U);
  const auto& row = *app.directions.rows()[0];
  EXPECT_EQ(row.cb1.index(), 3);
  EXPECT_EQ(row.cb2.index(), 2);
  EXPECT_EQ(row.cb3.index(), 7);
  EXPECT_EQ(row.cb4.index(), 1);
}

TEST_F(CodecFixture, DataSetBits) {
  auto& set = form.checkList("UPSTR");
  set.setChecked(73, true);
  encode();
  // Item 73 is bit 73 % 8 = 1 of byte 440 + 73 / 8 = 449. The full set of 74 items is nine whole
  // bytes and two bits.
  EXPECT_EQ(b1[449], 0x02);
  for (int j = 0; j < config::kDataSetItems; ++j)
    set.setChecked(j, true);
  encode();
  EXPECT_EQ(bytes(b1, 440, 16), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0, 0, 0, 0, 0, 0}));
  b1[455] = 0x80;  // bit 127: beyond the list, ignored
  app.codec.Read_config();
  EXPECT_EQ(set.checkedIndexes().size(), 74U);
}

TEST_F(CodecFixture, ModbusEntriesAndEngineByte) {
  auto& grid = form.grid("ModGrid");
  const std::vector<std::string> row1 = {"1", "100", "3", "2", "float", "4"};
  const std::vector<std::string> row3 = {"7", "65535", "4", "4", "signed", "1"};
  for (int c = 0; c < 6; ++c) {
    grid.setCell(1, c, row1[static_cast<std::size_t>(c)]);
    grid.setCell(3, c, row3[static_cast<std::size_t>(c)]);
  }
  form.checkBox("MBEn").setChecked(true);
  form.radioGroup("MBMode").setIndex(1);
  encode();
  // 0x29 is 1 | 2 << 2 | 2 << 4: column 3 less one, then the places of "float" and "4" in their
  // lists, counted from 0. Column 2, the ID and the address follow, low byte first.
  EXPECT_EQ(bytes(b2, 4, 6), (Bytes{0x29, 0x03, 0x01, 0x64, 0x00, 0x00}));
  EXPECT_EQ(bytes(b2, 10, 6), (Bytes{0x03, 0x04, 0x07, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(b2[389], 0x03);

  b2[4 + 6 * 5] = 0x15;  // entry 5 with slave ID 0 but other bytes set
  app.codec.Read_config2();
  EXPECT_EQ(grid.cell(1, 4), "float");
  EXPECT_EQ(grid.cell(1, 5), "4");
  // Row 3 was encoded as the second entry because row 2 was empty, so it comes back in row 2.
  EXPECT_EQ(grid.cell(2, 0), "7");
  EXPECT_EQ(grid.cell(2, 3), "4");
  EXPECT_EQ(grid.cell(2, 4), "signed");
  EXPECT_EQ(grid.cell(2, 5), "1");
  EXPECT_EQ(grid.cell(3, 0), "");
  EXPECT_EQ(grid.cell(6, 0), "");
  EXPECT_EQ(grid.cell(0, 0), "ID");
}

TEST_F(CodecFixture, AnalyzerRules) {
  auto& rules = form.grid("LOGICGRID");
  rules.setCell(2, 2, "5");
  rules.setCell(2, 4, "255");
  rules.setCell(5, 0, "3");
  rules.setCell(5, 1, "Равно");
  encode();
  // Rules are not packed as ModBus entries are: row 2 stays at 390 + 4 = 394 and row 5 at 390 + 16
  // = 406. Column 1 is not stored; its name is looked up from the number in column 0.
  EXPECT_EQ(bytes(b2, 394, 4), (Bytes{0, 5, 0, 255}));
  EXPECT_EQ(bytes(b2, 406, 4), (Bytes{3, 0, 0, 0}));
  b2[398] = 9;  // beyond the operation list
  app.codec.Read_config2();
  // Row 2 had parameters but operation 0, and such a rule decodes to an empty row.
  EXPECT_EQ(rules.cell(2, 2), "");
  EXPECT_EQ(rules.cell(5, 1), "Равно");
  EXPECT_EQ(rules.cell(5, 2), "0");
  EXPECT_EQ(rules.cell(3, 0), "9");
  EXPECT_EQ(rules.cell(3, 1), "");
}

TEST_F(CodecFixture, DecodingWhatWasEncodedGivesTheSameImage) {
  form.list("OPERATOR2").setIndex(5);
  form.edit("UserAPN2").setText("internet.example");
  form.edit("SIMPIN").setText("1234");
  form.edit("CON_ADR1").setText("srv.example.org:5000");
  form.checkBox("CON_EN1").setChecked(true);
  form.list("IN2ACT").setIndex(0);
  form.checkList("UPSTR").setChecked(10, true);
  modbusRow(4, "9");
  form.grid("LOGICGRID").setCell(1, 0, "2");
  encode();
  const config::ConfigImage first = app.image;
  app.configFiles.Load_default();
  // The image is put back after the defaults have reset the form, so the controls can get their
  // values only from the saved bytes.
  app.image = first;
  app.codec.WriteConfigToObjects();
  EXPECT_TRUE(form.edit("UserAPN2").visible());
  EXPECT_EQ(form.edit("CON_ADR1").text(), "srv.example.org:5000");
  encode();
  // Whole blocks can be compared, timestamp and CRC included, because the fake clock has not been
  // moved.
  EXPECT_EQ(app.image.block1, first.block1);
  EXPECT_EQ(app.image.block2, first.block2);
}

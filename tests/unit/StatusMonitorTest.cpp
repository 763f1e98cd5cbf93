/*
 * Feeds raw status bytes, event codes and log lines to the monitoring code and checks what the
 * user sees or finds on disk. In the record tests a case fills bytes by offset, refresh() hands
 * them to the monitor and redraws, and the label, meter, grid or history is read back. The record
 * lives as long as the fixture, so a second refresh in one test repeats the earlier bytes except
 * for those the test has changed. Text formatting, the diagnostic memo and the daily log files are
 * tested with fake clocks and temporary folders, so times and file names are exact.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ModemFixture.h"
#include "monitor/EventLog.h"
#include "monitor/StatusMonitor.h"

using namespace qx;
using test::ModemFixture;

namespace {

// The record starts all zero, so a byte that a test leaves alone reaches the monitor as 0. The
// captions are filled in the constructor because the texts expected below are built from them.
struct StatusMonitorFixture : ModemFixture {
  std::array<std::uint8_t, 512> record{};

  StatusMonitorFixture() {
    // Entries 5 to 7 take the input's number through %d and entry 14 takes three texts through %s;
    // the others stand in front of a value or, from 18 on, are the whole text.
    auto& c = app.session.monitor_captions;
    c[0] = "Type: ";
    c[1] = "No: ";
    c[3] = "Ver: ";
    c[5] = "Analog %d: ";
    c[6] = "Count %d: ";
    c[7] = "Freq %d: ";
    c[9] = "Supply: ";
    c[10] = "Temp: ";
    c[11] = "GSM: ";
    c[12] = "CSQ: ";
    c[13] = "GPRS: ";
    c[14] = "Servers: %s/%s/%s";
    c[17] = "Uptime: ";
    for (int i = 18; i < 24; ++i)
      c[static_cast<std::size_t>(i)] = "SIM" + std::to_string(i - 18);
  }
  // Low byte first: 4321 is 0x10E1, so 0xE1 goes to the given offset and 0x10 to the next.
  void put16(std::size_t at, std::uint16_t v) {
    record[at] = static_cast<std::uint8_t>(v & 0xFF);
    record[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  // Low half first, which makes all four bytes little-endian: 90061 is 0x00015FCD and is stored as
  // CD 5F 01 00.
  void put32(std::size_t at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  // The order matters: the redraw has to follow the store, or the labels would show the record
  // before this one.
  void refresh() {
    app.monitor.store(record);
    app.monitor.Refresh_Data();
  }
  std::string label(const char* name) const { return app.form.label(name).caption(); }
};

}  // namespace

TEST_F(StatusMonitorFixture, LabelsShowTheRecordInTheirFormats) {
  put16(0, 4321);
  const std::string imei = "861234567890123";
  std::copy(imei.begin(), imei.end(), record.begin() + 2);
  record[18] = 1;
  record[19] = 10;
  // The version parts are padded with zeros to fixed widths: 2, 3 and 4 come out as 0002, 0003 and
  // 04.
  put16(20, 2);
  put16(22, 3);
  record[24] = 4;
  // Two values share this byte: the low half, 1, is shown as the GSM state and the high half, 5,
  // as the GPRS state.
  record[25] = 0x51;
  record[26] = 23;
  // The year takes two bytes at an odd offset; month, day, hour, minute and second follow in one
  // byte each, up to offset 33.
  put16(27, 2024);
  record[29] = 3;
  record[30] = 5;
  record[31] = 7;
  record[32] = 8;
  record[33] = 9;
  // 90061 = 86400 + 3600 + 60 + 1, one of each unit from days to seconds.
  put32(80, 90061);
  // An index into the SIM captions, counted from entry 18: 2 picks entry 20, "SIM2".
  record[84] = 2;
  record[86] = 1;
  // Not zero, yet shown as OFF: its lowest bit is clear, while the 1 and the 3 around it have
  // theirs set.
  record[87] = 0xFE;
  record[88] = 3;
  // A signed byte: 0xF6 is 246, and 246 - 256 = -10.
  record[89] = 0xF6;
  // Shown in thousandths and rounded to two decimals, 12345 becoming 12.35; the frequency of the
  // second input, 50, is shown as it is.
  put16(90, 12345);
  put16(92, 50);
  put16(94, 11980);
  // The kind of each input, counted from caption 5: 0 gives the "Analog" caption and 2 the "Freq"
  // one.
  record[96] = 0;
  record[97] = 2;
  refresh();
  EXPECT_EQ(label("LNumber"), "No: 4321");
  EXPECT_EQ(label("LIMEIGSM"), "IMEI: 861234567890123");
  EXPECT_EQ(label("LVer"), "Ver: 1.0002.0003.04");
  EXPECT_EQ(label("LType"), "Type: QXT402");
  EXPECT_EQ(label("LGSMreg"), "GSM: 1");
  EXPECT_EQ(label("LGPRSreg"), "GPRS: 5");
  EXPECT_EQ(label("LCsq"), "CSQ: 23");
  EXPECT_EQ(app.form.progress("GSM_CSQ").position(), 23);
  EXPECT_EQ(label("Label42"), "Servers: ON/OFF/ON");
  EXPECT_EQ(label("WorkTime"), "Uptime: 1 d 1 h 1 min 1 sec");
  EXPECT_EQ(label("LVext"), "Supply: 11.98");
  EXPECT_EQ(label("LTemp"), "Temp: -10");
  EXPECT_EQ(label("LIN1"), "Analog 1: 12.35");
  EXPECT_EQ(label("LIN2"), "Freq 2: 50");
  EXPECT_EQ(label("LCURRENTOP"), "SIM2");
  EXPECT_EQ(label("NetTime"), "Network Time: 2024/03/05,07:08:09");

  // The click copies the bare number, without the "IMEI: " that the label puts in front.
  app.form.button("Label13").click();
  EXPECT_EQ(t.clipboard.text, "861234567890123");

  // 99 is the GSM module's "not known": the number is shown, the meter and plot stay empty.
  record[26] = 99;
  refresh();
  EXPECT_EQ(label("LCsq"), "CSQ: 99");
  EXPECT_EQ(app.form.progress("GSM_CSQ").position(), 0);
  EXPECT_EQ(app.monitor.history().at(app.monitor.history().size() - 1).signalQuality, 0);
}

// Sends the status through the whole path, from the modem's reply to the label, instead of storing
// a record directly.
TEST_F(ModemFixture, CurrentSimIndicatorReachesTheLabelInTheSimCardGroup) {
  connect();
  ASSERT_TRUE(app.form.has("LCURRENTOP"));
  EXPECT_EQ(app.form.label("LCURRENTOP").caption(), "Текущий: не определен");
  for (int i = 0; i < 6; ++i)
    app.session.monitor_captions[static_cast<std::size_t>(18 + i)] = "SIM" + std::to_string(i);
  // After the first byte comes the length, low byte first. With 85 bytes the record ends exactly
  // at offset 84, the SIM index, which lies at 3 + 84 in the reply.
  std::vector<std::uint8_t> d = {0, 85, 0};
  d.resize(3 + 85, 0);
  d[3 + 84] = 1;
  timer1(1);  // the poll asks for the status
  fromModem(34, d);
  EXPECT_EQ(app.form.label("LCURRENTOP").caption(), "SIM1");
}

// Units that are zero are left out, except the seconds, which end every text: 3600 gives "1 h 0
// sec" and 0 gives "0 sec".
TEST(OperatingTime, CountsEachCalendarUnitAboveZero) {
  EXPECT_EQ(monitor::operatingTimeText(90061), "1 d 1 h 1 min 1 sec");
  EXPECT_EQ(monitor::operatingTimeText(59), "59 sec");
  EXPECT_EQ(monitor::operatingTimeText(0), "0 sec");
  EXPECT_EQ(monitor::operatingTimeText(3600), "1 h 0 sec");
  // 1971-02-03 04:05:06 UTC: a year, a month, two days.
  EXPECT_EQ(monitor::operatingTimeText(34401906), "1 y 1 m 2 d 4 h 5 min 6 sec");
  // The caller's words replace the built-in ones; the counting stays the same.
  const monitor::TimeUnits russian{"г", "мес", "д", "ч", "мин", "сек"};
  EXPECT_EQ(monitor::operatingTimeText(34401906, russian), "1 г 1 мес 2 д 4 ч 5 мин 6 сек");
  EXPECT_EQ(monitor::operatingTimeText(59, russian), "59 сек");
}

TEST(ModbusValueText, FollowsTheRecordsTypeAndWidth) {
  using Rec = std::array<std::uint8_t, 5>;
  // The first byte is the type and the other four hold the value, low byte first: 00 00 80 3F is
  // 0x3F800000, the float 1.0. The 16-bit types 0x02 and 0x06 ignore the last two bytes, here 0x12
  // and 0x34. A type without a text form gives nullopt, not an empty string.
  struct Case {
    Rec record;
    std::optional<std::string> text;
  } cases[] = {
      {{0x18, 0x00, 0x00, 0x80, 0x3F}, "1.000000"},   {{0x02, 0xFF, 0xFF, 0x12, 0x34}, "-1"},
      {{0x06, 0xFF, 0xFF, 0x12, 0x34}, "65535"},      {{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {{0x04, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"}, {{0x0C, 1, 2, 3, 4}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor::modbusValueText(c.record), c.text);
  }
}

// Rows are filled from two sources: slave and register come from the table in block 2, value and
// state from the status record. Three conditions are switched on one after another to show that
// each is needed.
TEST_F(StatusMonitorFixture, ModbusGridOnlyWhileTheTableIsKnownAndTheEngineOn) {
  auto& block2 = app.image.block2;
  block2[4 + 2] = 17;    // entry 0: slave 17
  block2[4 + 3] = 0x10;  // register 0x2710 = 10000
  block2[4 + 4] = 0x27;
  const std::uint8_t value[] = {0x18, 0x00, 0x00, 0x80, 0x3F};
  std::copy(std::begin(value), std::end(value), record.begin() + 98);
  // Results take five bytes per entry from offset 98, so entry 1 begins at 103. Type 0x0C has no
  // text form.
  record[98 + 5] = 0x0C;  // entry 1: not shown
  refresh();
  // Held by reference, so the checks after later refreshes see the current cells.
  const auto& grid = app.form.grid("ModDataGrid");
  EXPECT_EQ(grid.cell(1, 1), "") << "engine off";
  block2[389] = 1;
  refresh();
  EXPECT_EQ(grid.cell(1, 1), "") << "table not read or written on this connection";
  app.monitor.modbusTableKnown = [] { return true; };  // block 2 read from the modem
  // Marks the value cell of entry 1. An entry without a readable value must keep its last text and
  // change just its state to "--"; an emptied cell would show up here.
  app.form.grid("ModDataGrid").setCell(2, 3, "kept");
  refresh();
  EXPECT_EQ(grid.cell(1, 1), "17");
  EXPECT_EQ(grid.cell(1, 2), "10000");
  EXPECT_EQ(grid.cell(1, 3), "1.000000");
  EXPECT_EQ(grid.cell(1, 4), "Ok");
  EXPECT_EQ(grid.cell(2, 3), "kept");
  EXPECT_EQ(grid.cell(2, 4), "--");
  EXPECT_EQ(grid.cell(0, 4), "Relevance");
}

TEST_F(StatusMonitorFixture, FaultyCaptionFormatIsReportedOnceAndLeavesTheLabel) {
  // One %d stands where three texts are to be inserted, so the caption cannot be used as a format.
  app.session.monitor_captions[14] = "Servers: %d";
  app.form.label("Label42").setCaption("before");
  refresh();
  // The second refresh meets the same faulty caption and must not raise another error, or a
  // periodic redraw would flood the user with dialogs.
  refresh();
  EXPECT_EQ(label("Label42"), "before");
  EXPECT_EQ(t.dialogs.errors.size(), 1U);
}

TEST_F(StatusMonitorFixture, HistoryKeepsTheLastSamplesForThePlots) {
  put16(94, 12000);
  record[26] = 20;
  record[89] = 25;
  refresh();
  // Moves the fake clock between the samples, so that their monotonic times differ by exactly 500.
  t.clock.advance(500);
  record[26] = 21;
  refresh();
  const auto& h = app.monitor.history();
  ASSERT_EQ(h.size(), 2U);
  EXPECT_EQ(h.at(0).signalQuality, 20);
  EXPECT_EQ(h.at(1).signalQuality, 21);
  EXPECT_EQ(h.at(1).monotonicMs - h.at(0).monotonicMs, 500);
  EXPECT_DOUBLE_EQ(h.at(0).supplyVolts, 12.0);
  EXPECT_EQ(h.at(0).temperature, 25);

  // With room for three, adding 0 to 4 drops 0 and 1. Index 0 is then the oldest sample kept, 2,
  // and index 2 the newest, 4.
  monitor::StatusHistory small(3);
  for (int i = 0; i < 5; ++i) {
    monitor::StatusSample s;
    s.signalQuality = i;
    small.add(s);
  }
  ASSERT_EQ(small.size(), 3U);
  EXPECT_EQ(small.at(0).signalQuality, 2);
  EXPECT_EQ(small.at(2).signalQuality, 4);
}

TEST_F(StatusMonitorFixture, DiagnosticLineUsesTheLanguageTextAndTheMemoClears) {
  t.dir.write("lang_qx40.lng", "[Diagnostic]\r\nCode12=Power on//\\ Power on\r\n");
  t.clock.local.hour = 9;
  t.clock.local.minute = 5;
  t.clock.local.second = 3;
  app.diagnostics.Log_decode(12);
  // Code 13 has no entry in the language file, so its key stands in for the text; code 0 adds no
  // line at all, which is why two lines are expected from three calls.
  app.diagnostics.Log_decode(13);
  app.diagnostics.Log_decode(0);
  const auto& lines = app.form.memo("LOG_memo").lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], " 9:05:03 - Power on");
  EXPECT_EQ(lines[1], " 9:05:03 - Code13");
  // Just the call with true selects the whole memo; the one with false leaves the selection alone.
  app.diagnostics.LOG_memoMouseDown(false);
  EXPECT_FALSE(app.form.memo("LOG_memo").allSelected());
  app.diagnostics.LOG_memoMouseDown(true);
  EXPECT_TRUE(app.form.memo("LOG_memo").allSelected());
  app.diagnostics.LOG_memoDblClick();
  EXPECT_TRUE(app.form.memo("LOG_memo").lines().empty());
}

// A modem reporting events for hours: the log keeps its latest lines, the memo and what the
// language switch writes again alike, so that neither grows without end. One line past the
// limit, the oldest tenth goes at once.
TEST_F(StatusMonitorFixture, DiagnosticLogKeepsItsLatestLines) {
  t.dir.write("lang_qx40.lng", "[Diagnostic]\r\nCode1=Vkl//\\ On\r\n");
  constexpr std::size_t kMax = monitor::DiagnosticLog::kMaxLines;
  // Event i comes i seconds after midnight, so that each line is told by its time.
  const auto stampOf = [](std::size_t i) {
    // The hour is padded with a blank and the rest with zeros, as in the memo, " 9:05:03".
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%2d:%02d:%02d", static_cast<int>(i / 3600), static_cast<int>(i / 60 % 60),
                  static_cast<int>(i % 60));
    return std::string(stamp);
  };
  // The bound is inclusive, giving kMax + 1 events, the first count that goes over the limit.
  for (std::size_t i = 0; i <= kMax; ++i) {
    t.clock.local.hour = static_cast<int>(i / 3600);
    t.clock.local.minute = static_cast<int>(i / 60 % 60);
    t.clock.local.second = static_cast<int>(i % 60);
    app.diagnostics.Log_decode(1);
  }
  const auto& lines = app.form.memo("LOG_memo").lines();
  // Were the limit 1000, 1001 events would lose the oldest 100 and leave 901, beginning with event
  // 100.
  ASSERT_EQ(lines.size(), kMax + 1 - kMax / 10);
  EXPECT_EQ(lines.front(), stampOf(kMax / 10) + " - Vkl");
  EXPECT_EQ(lines.back(), stampOf(kMax) + " - Vkl");
  app.session.language = "english";
  // The memo is written again in the new language from the events kept, with their original times.
  // The count must not change, so the trimmed events may not come back.
  app.diagnostics.languageChanged();
  ASSERT_EQ(lines.size(), kMax + 1 - kMax / 10);
  EXPECT_EQ(lines.front(), stampOf(kMax / 10) + " - On") << "the oldest events went, not the newest";
  EXPECT_EQ(lines.back(), stampOf(kMax) + " - On");
}

TEST(EventLog, AppendsDatedLinesAndMakesTheFolder) {
  test::TempDir dir;
  test::FakeClock clock;
  clock.local = {2024, 3, 5, 23, 59, 59, 999};
  monitor::EventLog log(dir / "Log", clock);
  EXPECT_TRUE(log.WriteEventLog("Приняты данные: 0AFF"));
  EXPECT_TRUE(log.WriteEventLog("second"));
  // Two milliseconds later the date has changed, and the next line must open a new file.
  clock.local = {2024, 3, 6, 0, 0, 0, 1};
  EXPECT_TRUE(log.WriteEventLog("next day"));
  const auto read = [](const std::filesystem::path& p) {
    // Binary mode keeps the \r\n as stored, so the line ends are compared too.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(dir / "Log" / "2024-03-05.log"),
            "[23:59:59.999] - Приняты данные: 0AFF\r\n[23:59:59.999] - second\r\n");
  EXPECT_EQ(read(dir / "Log" / "2024-03-06.log"), "[00:00:00.001] - next day\r\n");
}

TEST(EventLog, TheFolderIsKeptWithinItsLimitOldestDailyFilesFirst) {
  test::TempDir dir;
  test::FakeClock clock;
  clock.local = {2024, 3, 5, 12, 0, 0, 0};
  std::filesystem::create_directories(dir / "Log");
  const std::string kilobyte(1024, 'x');
  for (const char* old : {"Log/2024-03-01.log", "Log/2024-03-02.log", "Log/2024-03-03.log"})
    dir.write(old, kilobyte);
  dir.write("Log/notes.txt", kilobyte + kilobyte);  // not a daily file: never counted or removed
  monitor::EventLog log(dir / "Log", clock);
  // The three old files hold 3072 bytes. Without the first there are 2048, still over 2000;
  // without the second 1024, which fits together with the new line. So two files go and the third
  // stays.
  log.setFolderLimit(2000);
  EXPECT_TRUE(log.WriteEventLog("first line of the day"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Log/2024-03-01.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Log/2024-03-02.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Log/2024-03-03.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Log/notes.txt"));
  // Today's file alone past the limit: the older ones go, the one being written stays.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(log.WriteEventLog(kilobyte));
  EXPECT_FALSE(std::filesystem::exists(dir / "Log/2024-03-03.log"));
  // Four lines of 1024 characters make at least 4096 bytes: nothing was cut from the current file,
  // although it is over the limit by itself.
  EXPECT_GT(std::filesystem::file_size(dir / "Log/2024-03-05.log"), 4000U);
}

TEST(EventLog, UnwritableFolderLosesTheLineSilently) {
  test::TempDir dir;
  test::FakeClock clock;
  // A plain file takes the folder's name, so the folder cannot be made. The failure comes back as
  // false and must not throw.
  dir.write("Log", "a file where the folder should be");
  monitor::EventLog log(dir / "Log", clock);
  EXPECT_FALSE(log.WriteEventLog("lost"));
}

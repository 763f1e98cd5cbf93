/*
 * Checks the built language file in two settings. The parameterised tests look up its texts and
 * try its formats directly, once in each language. The window tests copy the file into the
 * fixture's folder, fill the window through showWithContent, and then gather its texts with
 * shownTexts to look for words of the wrong language; hasCyrillic judges English texts,
 * languageNeutral Russian ones. Language switches toggle between the two, so the tests depend on
 * the window's starting language and on the order of their steps.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ModemFixture.h"
#include "TestApp.h"
#include "i18n/Language.h"
#include "link/StatusText.h"
#include "monitor/StatusRecord.h"
#include "shell/MessageNumbers.h"
#include "shell/SessionState.h"

using namespace qx;

namespace {

// The language file the build ships, read as the program reads it, in both languages.
struct ShippedLanguageFile : ::testing::TestWithParam<const char*> {
  // Declared before the Language built from it, since members are initialised in this order and
  // the Language consults this string when a text is asked for.
  std::string language = GetParam();
  i18n::Language file{QX_BUILT_LANG_FILE, language};
};

const std::vector<int> kMessageNumbers{
    0,  2,  3,  4,  5,  6,  7,   9,   10,  12,  13,  16,  18,  20,  22,  23,  24,  26,  27,  28,  29,  30,  31,  32, 33,
    35, 36, 37, 38, 40, 41, 42,  43,  44,  45,  46,  47,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  65, 66,
    67, 68, 69, 70, 71, 72, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117};

}  // namespace

TEST_P(ShippedLanguageFile, HoldsEveryMessageAndCaption) {
  for (int n : kMessageNumbers) {
    // A missing key comes back as "Message" and its number, such as "Message16", so that result
    // means a gap in the file. The raw lookup below gives an empty text instead, which also
    // catches a message whose half for this language is blank.
    EXPECT_NE(file.GetMessage(n), "Message" + std::to_string(n)) << n;
    EXPECT_FALSE(file.GetString("Messages", "M" + std::to_string(n)).empty()) << n;
  }
  for (int n = 0; n <= 59; ++n) {
    if (n == 16 || n == 27 || n == 29 || n == 42) {
      continue;  // not read
    }
    EXPECT_FALSE(file.GetString("Strings", "Str" + std::to_string(n)).empty()) << n;
  }
  // The bound comes from the program's own constant, so a caption added there is demanded of the
  // file as well.
  for (int n = 0; n < static_cast<int>(shell::kMonitorCaptionCount); ++n) {
    EXPECT_FALSE(file.GetString("Monitoring", "Str" + std::to_string(n)).empty()) << n;
  }
  for (const char* key : {"New_config", "Open_config", "Save_config", "Connect_device", "Monitor", "Configuration",
                          "Load_config", "Read_config", "Reset", "Update", "Cloud"}) {
    EXPECT_FALSE(file.GetString("Menu", key).empty()) << key;
  }
  for (const char* key : {"Caption", "Lang", "Close", "Minimize", "UnknownVersion"}) {
    EXPECT_FALSE(file.GetString("Header", key).empty()) << key;
  }
}

// A format is accepted when its placeholders suit the arguments: a number offered to %s is
// refused. Both halves of a bilingual text need checking, because a translation can go wrong in
// one of them alone.
TEST_P(ShippedLanguageFile, FormatsTakeTheArgumentsTheProgramSupplies) {
  const std::vector<i18n::FormatArg> number{7LL};
  EXPECT_TRUE(file.FormatMessage(16, number).ok);
  EXPECT_TRUE(file.FormatMessage(117, number).ok);
  const std::vector<i18n::FormatArg> version{2LL, 3LL};
  EXPECT_TRUE(file.FormatMessage(115, version).ok);
  EXPECT_TRUE(file.FormatMessage(shell::kMessageBootloaderNotBack, number).ok);
  // Reuses the list of two integers, so this format is tried against a pair of numbers.
  EXPECT_TRUE(file.FormatMessage(shell::kMessageRemoteFlashLinkLost, version).ok);
  const std::vector<i18n::FormatArg> fileName{std::string("fw.bin")};
  EXPECT_TRUE(file.FormatMessage(shell::kMessageFlashWaitingBootloader, fileName).ok);
  // Both parts are passed as strings, including the "5", so integer placeholders would not do in
  // this message.
  const std::vector<i18n::FormatArg> running{std::string("5"), std::string("2026.0001.01")};
  EXPECT_TRUE(file.FormatMessage(shell::kMessageModemFirmware, running).ok);
  // One snapshot serves the monitoring captions below, so they come from the same reading of the
  // file.
  const auto snapshot = file.open();
  for (const char* key : {"Str5", "Str6", "Str7"}) {
    const auto r = i18n::formatChecked(snapshot.GetString("Monitoring", key), number);
    EXPECT_TRUE(r.ok) << key << ": " << r.error;
  }
  const std::vector<i18n::FormatArg> states{std::string("ON"), std::string("OFF"), std::string("ON")};
  const auto r = i18n::formatChecked(snapshot.GetString("Monitoring", "Str14"), states);
  EXPECT_TRUE(r.ok) << r.error;
}

// The spelling counts: a language text other than exactly "english" reads the Russian half.
INSTANTIATE_TEST_SUITE_P(BothLanguages, ShippedLanguageFile, ::testing::Values("russian", "english"));

namespace {

// Works on bytes without decoding. A UTF-8 continuation byte lies in 0x80..0xBF, so it cannot be
// mistaken for one of these lead bytes; the degree sign, 0xC2 0xB0, does not count either. The
// loop variable is unsigned because a plain char may be negative and would then fail the
// comparison.
bool hasCyrillic(const std::string& text) {
  // Cyrillic letters are U+0400..U+04FF: UTF-8 lead bytes 0xD0..0xD3.
  for (unsigned char c : text) {
    if (c >= 0xD0 && c <= 0xD3) {
      return true;
    }
  }
  return false;
}

// Words the window shows alike in both languages: names of things, interfaces and terms.
const std::set<std::string, std::less<>> kNeutralWords = {
    "APN", "SIM", "PIN",    "RS232",  "RS485", "RF1",    "RF2",     "GSM", "GPRS", "USB",    "NTP",      "IMEI", "ID",
    "TCP", "RTU", "ModBus", "Modbus", "ASCII", "QXT402", "Kestrel", "QX",  "T402", "signed", "unsigned", "float"};

// A text without a word of English: each run of Latin letters and digits is a number or a
// neutral word; Cyrillic words, punctuation and blanks may stand between them.
bool languageNeutral(std::string_view text) {
  // Takes the text apart into runs of ASCII letters and digits. "RS232, RS485: 115200" gives two
  // neutral words and a number and passes, while "5 min" fails at "min". Letters directly after
  // digits join the same run, so "1d" is neither a number nor a neutral word.
  std::size_t i = 0;
  while (i < text.size()) {
    // The bytes of Cyrillic letters fall outside these ranges whether char is signed or not, so
    // they separate words: "5мин" yields just the number 5.
    const auto isWordChar = [&text](std::size_t at) {
      const char c = text[at];
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (!isWordChar(i)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isWordChar(end)) {
      ++end;
    }
    const std::string_view word = text.substr(i, end - i);
    const bool number = word.find_first_not_of("0123456789") == std::string_view::npos;
    // The comparison is exact in case, which is why the set holds both "ModBus" and "Modbus". The
    // set's std::less<> lets a string_view be looked up without making a string.
    if (!number && kNeutralWords.count(word) == 0) {
      return false;
    }
    i = end;
  }
  return true;
}

// The place is there to name the control in a failure, and to let the language picture's hint be
// recognised and exempted.
struct Shown {
  std::string where;
  std::string text;
};

void addListTexts(std::vector<Shown>& out, const std::string& where, const std::vector<std::string>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back({where + "." + std::to_string(i), items[i]});
  }
}

// The caption and hint are taken from any control; the casts then find out whether it also holds
// items, cells or lines. A control of another kind adds nothing more, so a new kind with texts of
// its own needs a branch here.
void addControlTexts(std::vector<Shown>& out, const std::string& where, const form::Control& control) {
  out.push_back({where, control.caption()});
  out.push_back({where + " hint", control.hint()});
  if (const auto* list = dynamic_cast<const form::ListControl*>(&control)) {
    addListTexts(out, where, list->items());
  } else if (const auto* set = dynamic_cast<const form::CheckList*>(&control)) {
    addListTexts(out, where, set->items());
  } else if (const auto* grid = dynamic_cast<const form::Grid*>(&control)) {
    for (int r = 0; r < grid->rowCount(); ++r) {
      for (int c = 0; c < grid->columnCount(); ++c) {
        out.push_back({where + "[" + std::to_string(r) + "," + std::to_string(c) + "]", grid->cell(r, c)});
      }
    }
  } else if (const auto* memo = dynamic_cast<const form::Memo*>(&control)) {
    // The lines are copied because addListTexts takes a vector of strings.
    addListTexts(out, where, std::vector<std::string>(memo->lines().begin(), memo->lines().end()));
  }
}

// Every text of the window: captions, hints, items of lists and check lists, grid cells
// with their headings, memo lines and the direction rows. An edit's text is a value (the
// user's, or the factory's, such as "address:port"), not a text of the window, and is left
// out; so are the hidden port list and frame trace, which hold the system's port names and
// bytes.
std::vector<Shown> shownTexts(const app::App& app) {
  std::vector<Shown> out;
  for (const auto& control : app.form.controls()) {
    const std::string& name = control->name();
    if (name == "ENUMPORTS" || name == "Memo1") {
      continue;
    }
    addControlTexts(out, name, *control);
  }
  // Rows are numbered from 1 in the place name, so a failure tells which row holds the text.
  int row = 0;
  for (const auto& way : app.directions.rows()) {
    const std::string where = "direction row " + std::to_string(++row) + " ";
    const form::Control* const parts[] = {&way->lb1, &way->lb2, &way->lb3, &way->lb4, &way->cb1,
                                          &way->cb2, &way->cb3, &way->cb4, &way->dl};
    for (const form::Control* c : parts) {
      addControlTexts(out, where + c->name(), *c);
    }
  }
  return out;
}

// What a Russian text may hold in Latin letters besides the neutral words: the modem's
// port, the escape text of transparent mode, the degree sign's unit and the product's name.
std::string withoutData(std::string text) {
  for (const std::string& fragment : {std::string(test::kModemPort), std::string(";;++b+m=n;"), std::string("°C"),
                                      std::string("Kestrel QX-T402 v.")}) {
    // Each search starts again from the beginning, so a fragment formed when the two sides of a
    // removed one meet goes too. The loop ends because each round shortens the text; an empty
    // fragment would be found for ever.
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment)) {
      text.erase(at, fragment.size());
    }
  }
  return text;
}

// The window over the built language file, a modem connected with its status and log,
// and every table of the settings page holding rows.
struct ShippedLanguageFileInTheWindow : test::ModemFixture {
  // The base fixture is built before this body runs, so its folder exists. The copy has to be
  // there before the window asks for its texts.
  ShippedLanguageFileInTheWindow() { std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.dir / "lang_qx40.lng"); }

  // Fills the window so that the scans have something to find: first the settings, then the
  // connection, its log and a status. It returns void because the ASSERT macros need that.
  void showWithContent() {
    app.mainWindow.FormShow();
    for (int item : {0, 4, 9, 10, 73}) {
      form.checkList("UPSTR").setChecked(item, true);
    }
    form.checkBox("MBEn").setChecked(true);
    // Adds three entries with ID 1 and registers 100, 101 and 102, one for each data type index 0
    // to 2.
    for (int type = 0; type < 3; ++type) {
      form.edit("MBSID").setText("1");
      form.edit("MBREG").setText(std::to_string(100 + type));
      form.list("MBCOM").setIndex(2);
      form.list("MBDTYPE").setIndex(type);
      app.modbusEditor.MBADDClick();
    }
    for (int rule = 1; rule <= 3; ++rule) {
      // Selects the cell first, so that the choice in LaCombo lands in this rule's row. The
      // arguments are column and then row, the reverse of cell and setCell. Rules 1, 2 and 3 get
      // the operations 2, 4 and 6, which AnalyzerOperationNamesFollowASwitch relies on.
      app.analyzerEditor.LOGICGRIDSelectCell(1, rule);
      form.list("LaCombo").setIndex(rule * 2);
      app.analyzerEditor.LaComboSelect();
      form.grid("LOGICGRID").setCell(rule, 2, "3");
    }
    app.analyzerEditor.LaComboExit();
    ASSERT_TRUE(app.codec.ReadConfigFromObjects());

    connect();
    app.monitor.modbusTableKnown = [] { return true; };
    timer1(1);
    fromModem(41, {2, 1, 16});
    // Three leading bytes and a record of 200. The byte at index 1 repeats the record's size, and
    // the offsets used below count from the record, not from the start of the frame.
    std::vector<std::uint8_t> status(3 + 200, 0);
    status[1] = 200;
    auto* record = status.data() + 3;
    record[monitor::status::kDeviceType] = 7;  // not a QXT402: the type is a word
    record[monitor::status::kSignal] = 20;
    record[monitor::status::kConnection1] = 1;
    // 1 year, 1 month, 2 days, 4:05:06: every unit of the operating time.
    const std::uint32_t operating = 34401906;
    for (std::size_t i = 0; i < 4; ++i) {
      // Stored low byte first: 34401906 is 0x020CEE72, so the record receives 72 EE 0C 02.
      record[monitor::status::kOperatingTime + i] = static_cast<std::uint8_t>(operating >> (8 * i));
    }
    for (int i = 0; i < 3; ++i) {
      // The values stand five bytes apart; one is marked for each of the three ModBus entries
      // added above.
      record[monitor::status::kModbusValues + 5 * static_cast<std::size_t>(i)] = 0x15;
    }
    fromModem(34, status);
    // Proves that the status and log reached the window. Without these checks, empty labels and
    // grids would let the language scans pass with nothing examined.
    ASSERT_FALSE(form.label("LNumber").caption().empty());
    ASSERT_EQ(form.grid("ModDataGrid").cell(1, 4).empty(), false);
    ASSERT_EQ(form.memo("LOG_memo").lines().size(), 2U);
  }

  void switchLanguage() { app.mainWindow.LangImageClick(); }

  // The language picture names the language it switches to, in that language.
  static bool namesTheOtherLanguage(const Shown& s) { return s.where == "LangImage hint"; }

  void expectNoRussian() const {
    // Settles first that the switch took place; otherwise each caption would be reported instead
    // of the one cause.
    ASSERT_EQ(app.session.language, "english");
    for (const Shown& s : shownTexts(app)) {
      if (!namesTheOtherLanguage(s)) {
        EXPECT_FALSE(hasCyrillic(s.text)) << s.where << ": " << s.text;
      }
    }
  }

  // Every Latin word of a Russian text is a neutral one: an English word in a Russian
  // sentence ("5 min" after a Russian caption) fails as well as a wholly English text.
  void expectNoEnglish() const {
    ASSERT_EQ(app.session.language, "russian");
    for (const Shown& s : shownTexts(app)) {
      if (!namesTheOtherLanguage(s)) {
        // Data fragments go before the judgement, since pieces of them, such as the C of "°C", are
        // not in the neutral set.
        EXPECT_TRUE(languageNeutral(withoutData(s.text))) << s.where << ": " << s.text;
      }
    }
  }
};

}  // namespace

// Tests the judge itself: if languageNeutral let too much through, the Russian scans would pass
// without meaning anything.
TEST(LanguageNeutralText, LetsNumbersTermsAndCyrillicPassButNoEnglishWord) {
  EXPECT_TRUE(languageNeutral("SIM 1"));
  EXPECT_TRUE(languageNeutral("--"));
  EXPECT_TRUE(languageNeutral("RS232, RS485: 115200"));
  EXPECT_FALSE(languageNeutral("PIN Code"));
  EXPECT_FALSE(languageNeutral("5 min"));
  EXPECT_FALSE(languageNeutral("Ok"));
  EXPECT_TRUE(languageNeutral("Время работы: 1г 2д 5мин 6сек"));
  EXPECT_FALSE(languageNeutral("Время работы: 1d 5min 6sec"));
}

// Goes from Russian to English and back. The second Russian scan catches texts that change on the
// first switch but do not return.
TEST_F(ShippedLanguageFileInTheWindow, EnglishLeavesNoRussianCaptionOrListItem) {
  showWithContent();
  expectNoEnglish();
  switchLanguage();
  expectNoRussian();
  switchLanguage();
  expectNoEnglish();
  // Compares the caption with the file's own message, so a Russian text from elsewhere does not
  // satisfy the test.
  EXPECT_EQ(app.form.label("LConfigPath").caption(), app.language.GetMessage(0));
  EXPECT_TRUE(hasCyrillic(app.form.label("LConfigPath").caption()));
}

TEST_F(ShippedLanguageFileInTheWindow, WindowStartedInEnglishComesBackRussian) {
  // Written before the window is shown, so that the saved setting decides the starting language;
  // expectNoRussian confirms that it did.
  t.dir.write("config.ini", "[Settings]\r\nLanguage=english\r\n");
  showWithContent();
  expectNoRussian();
  switchLanguage();
  expectNoEnglish();
}

TEST_F(ShippedLanguageFileInTheWindow, AnalyzerOperationNamesFollowASwitch) {
  showWithContent();
  const auto& grid = form.grid("LOGICGRID");
  const auto& operations = form.list("LaCombo");
  // The first round ends in English and the second in Russian, so the names have to be rewritten
  // in both directions.
  for (int round = 0; round < 2; ++round) {
    switchLanguage();
    for (int rule = 1; rule <= 3; ++rule) {
      // Column 0 holds the operation's index, which stays the same in both languages; column 1 has
      // to match the item now at that index in the list.
      EXPECT_EQ(grid.cell(rule, 0), std::to_string(rule * 2));
      EXPECT_EQ(grid.cell(rule, 1), operations.items()[static_cast<std::size_t>(rule * 2)]) << app.session.language;
      EXPECT_EQ(grid.cell(rule, 2), "3");
    }
    // Row 4 was given no operation, and a switch must not put a name there.
    EXPECT_EQ(grid.cell(4, 1), "");
  }
}

TEST_F(ShippedLanguageFileInTheWindow, MessagesAndDialogTitlesFollowTheLanguage) {
  showWithContent();
  // Shared by the cases whose text appears as a message in the window; the dialog cases read what
  // the fake file dialogs recorded.
  const auto message = [this] { return shownMessage(); };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<std::string()> shown;
  };
  // The cases run in this order, and again in the second language, without resetting the window.
  // What one leaves behind, such as the full table or the direction rows, is still there for the
  // next, so each sets the fields it depends on.
  const Case cases[] = {
      {"a ModBus entry without its ID",
       [this] {
         form.edit("MBSID").setText("");
         app.modbusEditor.MBADDClick();
       },
       message},
      {"a ModBus entry without its function",
       [this] {
         form.edit("MBSID").setText("1");
         form.edit("MBREG").setText("1");
         form.list("MBCOM").setIndex(-1);
         app.modbusEditor.MBADDClick();
       },
       message},
      {"a ModBus entry with the table full",
       [this] {
         // Copies row 1, filled by showWithContent, into each row whose first cell is empty; row 0
         // holds the headings. The next entry then finds no free row.
         auto& grid = form.grid("ModGrid");
         for (int row = 1; row < grid.rowCount(); ++row) {
           if (grid.cell(row, 0).empty()) {
             for (int column = 0; column < grid.columnCount(); ++column) {
               grid.setCell(row, column, grid.cell(1, column));
             }
           }
         }
         form.edit("MBSID").setText("1");
         form.edit("MBREG").setText("1");
         form.list("MBCOM").setIndex(1);
         app.modbusEditor.MBADDClick();
       },
       message},
      {"deleting a ModBus entry that is not there",
       [this] {
         // The entries added earlier have ID 1 and registers 100 to 102, so this pair matches none
         // of them.
         form.edit("MBSID").setText("200");
         form.edit("MBREG").setText("200");
         app.modbusEditor.MBDELClick();
       },
       message},
      {"a direction row beyond the last",
       [this] {
         // Fills up to the limit, and the click after the loop is the one too many. In the second
         // language the rows are already there and the loop does not run.
         while (app.directions.rows().size() < static_cast<std::size_t>(config::Directions::kMaxRows)) {
           app.directions.AddSrcDestClick();
         }
         app.directions.AddSrcDestClick();
       },
       message},
      {"the open dialog's title", [this] { app.configFiles.OpenConfig(); }, [this] { return t.fileDialogs.lastTitle; }},
      {"the open dialog's file kind", [this] { app.configFiles.OpenConfig(); },
       [this] { return t.fileDialogs.lastFilter; }},
      {"the save dialog's title", [this] { app.configFiles.SaveConfig(); }, [this] { return t.fileDialogs.lastTitle; }},
      {"a status code the modem should not send", [] {}, [this] { return link::StatusText(app.language, 200); }},
  };
  // The window starts in Russian and a switch toggles, so English has to come first in this list.
  for (const char* language : {"english", "russian"}) {
    switchLanguage();
    ASSERT_EQ(app.session.language, language) << (t.dialogs.errors.empty() ? "" : t.dialogs.errors.back());
    for (const Case& c : cases) {
      // Dismisses the last message and clears the recorded dialog texts, so that a case which
      // shows nothing fails instead of passing on an earlier text.
      app.messages.OKMESClick();
      t.fileDialogs.lastTitle.clear();
      t.fileDialogs.lastFilter.clear();
      c.act();
      const std::string text = c.shown();
      EXPECT_FALSE(text.empty()) << c.what;
      // One side is made a std::string so that the characters are compared and not two pointers.
      if (language == std::string("english")) {
        EXPECT_FALSE(hasCyrillic(text)) << c.what << ": " << text;
      } else {
        EXPECT_TRUE(hasCyrillic(text)) << c.what << ": " << text;
      }
    }
    // The dialog's pattern is the program's in either language.
    app.configFiles.OpenConfig();
    EXPECT_TRUE(t.fileDialogs.lastFilter.ends_with(" (*.fcg)")) << t.fileDialogs.lastFilter;
  }
}

// Shows the window without connecting a modem, since the captions tested here belong to the states
// before a full connection. The states are reached one after another from where the last one
// ended.
TEST_F(ShippedLanguageFileInTheWindow, LinkCaptionFollowsTheLanguageInEveryState) {
  app.mainWindow.FormShow();
  struct State {
    const char* what;
    std::function<void()> reach;
  };
  const State states[] = {
      {"searching", [this] { app.Find_deviceTimer(); }},
      {"not connected", [this] { app.search.SelectNextPort(); }},
      {"bootloader",
       [this] {
         app.Find_deviceTimer();
         fromModem(0, {0, 0x23, 0, 0, 10});
       }},
      {"port refused",
       [this] {
         // Closes the port first so that the search has to open it again, which the fake serial
         // layer now refuses. The error message is dismissed and the refusal lifted before the
         // caption is examined.
         app.search.ClosePortConnection();
         t.serial.openFailures[test::kModemPort] = platform::OpenError::PermissionDenied;
         app.Find_deviceTimer();
         app.messages.OKMESClick();
         t.serial.openFailures.clear();
       }},
  };
  for (const State& state : states) {
    state.reach();
    const std::string russian = caption();
    EXPECT_TRUE(hasCyrillic(russian)) << state.what << ": " << russian;
    // The caption already shown changes with the language, before the next search tick.
    switchLanguage();
    EXPECT_FALSE(hasCyrillic(caption())) << state.what << ": " << caption();
    EXPECT_NE(caption(), russian) << state.what;
    switchLanguage();
    // Equality with the saved text asks for the same state in the same words, not just for some
    // Russian caption.
    EXPECT_EQ(caption(), russian) << state.what;
  }
}

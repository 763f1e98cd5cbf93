/*
 * Registers the settings page in a FormModel and later answers questions about it by control name.
 * addConfigControls adds the page control, then six tab builders share one Placer, which hands
 * each control to the form and, when a list is given, notes its parent in the same order. Names
 * tie the parts together: OPERATORChange and connectionsWithoutPort expect the controls to be
 * registered already, while fieldCaption falls back to the form name if it finds nothing. Apart
 * from constant tables no state is kept here; texts, selections and visibility live in the form.
 */
#include "config/ConfigControls.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qx::config {
namespace {

using namespace form;

// Adds controls under one parent and records where they sit.
class Placer {
 public:
  // A null places turns the recording off. The form and the list are not owned and must outlive
  // the Placer, which addConfigControls keeps for the length of one call.
  Placer(FormModel& form, std::vector<ControlPlace>* places) : m_form(form), m_places(places) {}

  template <class T, class... Args>
  T& add(const std::string& parent, const std::string& name, Args&&... args) {
    // The place is noted as each control is registered, so the list keeps registration order. A
    // control added to the form without passing through here would be missing from the window's
    // layout list.
    if (m_places != nullptr) {
      m_places->push_back({name, parent});
    }
    return m_form.add<T>(name, std::forward<Args>(args)...);
  }

  Label& label(const std::string& parent, const std::string& name, std::string caption) {
    auto& l = add<Label>(parent, name);
    l.setCaption(std::move(caption));
    return l;
  }
  Group& group(const std::string& parent, const std::string& name, std::string caption) {
    auto& g = add<Group>(parent, name);
    g.setCaption(std::move(caption));
    return g;
  }
  CheckBox& check(const std::string& parent, const std::string& name, std::string caption) {
    auto& c = add<CheckBox>(parent, name);
    c.setCaption(std::move(caption));
    return c;
  }
  ComboBox& combo(const std::string& parent, const std::string& name, std::vector<std::string> items, int index,
                  std::string caption = {}) {
    auto& c = add<ComboBox>(parent, name);
    // The items go in before the index, because the index refers to a position in them.
    c.setItems(std::move(items));
    c.setIndex(index);
    c.setCaption(std::move(caption));
    return c;
  }
  // A numeric edit: its maximum value bounds what the key release lets stand, not the
  // characters typed (leading zeros stay). textWidth > 0 caps the characters of a number
  // the image keeps as text.
  Edit& number(const std::string& parent, const std::string& name, long long maxValue, bool digitsOnly,
               std::string text, std::string caption = {}, std::size_t textWidth = 0) {
    auto& e = add<Edit>(parent, name);
    // SIMPIN shows why there are two limits: 9999 bounds the value and 4 the characters, so
    // "00001", worth only 1, is still too long for its field.
    e.setMaxValue(maxValue);
    e.setMaxLength(textWidth);
    e.setDigitsOnly(digitsOnly);
    e.setText(std::move(text));
    e.setCaption(std::move(caption));
    return e;
  }
  Edit& text(const std::string& parent, const std::string& name, std::size_t maxLength, std::string text,
             std::string caption = {}) {
    auto& e = add<Edit>(parent, name);
    e.setMaxLength(maxLength);
    e.setText(std::move(text));
    e.setCaption(std::move(caption));
    return e;
  }
  Button& button(const std::string& parent, const std::string& name, std::string caption) {
    auto& b = add<Button>(parent, name);
    b.setCaption(std::move(caption));
    return b;
  }

 private:
  FormModel& m_form;
  std::vector<ControlPlace>* m_places;
};

// Position carries meaning in these lists. "Другой" stands at index 5, which is kOperatorUserApn,
// and "Modbus поверх TCP" at index 1, which is kProtocolModbusOverTcp; an entry inserted ahead of
// either would part it from its constant.
const std::vector<std::string> kOperators = {
    "Автоматически, данные с СИМ карты", "Билайн", "Мегафон", "МТС", "Теле2", "Другой"};
const std::vector<std::string> kProtocols = {"Нет протокола", "Modbus поверх TCP", "Modbus TCP"};
// Plain decimal digits without a unit, because baudRateListed compares these entries with the
// output of std::to_string.
const std::vector<std::string> kBauds = {"4800", "9600", "19200", "38400", "57600", "115200"};
const std::vector<std::string> kStopBits = {"1", "2"};
const std::vector<std::string> kParities = {"None", "Odd", "Even"};
const std::vector<std::string> kInputTypes = {"Не используется", "Аналоговый", "Частотный"};
const std::vector<std::string> kInputSides = {"Выше границы", "Ниже границы"};

void addMainSettings(Placer& p) {
  const std::string tab = "TabSheet20";
  p.group("ConfigPages", tab, "Основные настройки");

  // SIM cards.
  const std::string sim = "RzGroupBox1";
  p.group(tab, sim, "Параметры СИМ карт");
  for (int n = 1; n <= 2; ++n) {
    // The first SIM's controls carry no number and the second's end in 2, which is how
    // OPERATORChange finds them. SIMNUM differs: it is numbered for both cards, as SIMNUM1 and
    // SIMNUM2.
    const std::string suffix = n == 1 ? "" : "2";
    const std::string simText = "SIM " + std::to_string(n);
    p.combo(sim, "OPERATOR" + suffix, kOperators, 0, simText);
    // Hidden at the start to agree with the operator list, which opens on index 0 and not on
    // kOperatorUserApn. Once the selection changes, OPERATORChange has to run for the visibility
    // to follow.
    p.text(sim, "UserAPN" + suffix, 39, "", "APN").setVisible(false);
    p.number(sim, "SIMPIN" + suffix, 9999, false, "0000", "PIN Code", 4);
    p.text(sim, "SIMNUM" + std::to_string(n), 15, "+7", "Номер телефона");
  }
  auto& simGroup = p.add<RadioGroup>(sim, "SIMGROUP");
  simGroup.setCaption("Основная СИМ карта");
  simGroup.setItems({"SIM 1", "SIM 2"});
  simGroup.setIndex(0);
  p.label(sim, "Label33", "Возврат на основную через, мин");
  p.number(sim, "SIMRETTIME", 250, false, "0");
  p.check(sim, "ASS", "Автопереключение СИМ при потере связи");
  // The SIM card in use, as the modem's status reports it.
  p.label(sim, "LCURRENTOP", "Текущий: не определен");

  // Server connections.
  for (int n = 1; n <= 3; ++n) {
    const std::string k = std::to_string(n);
    const std::string group = "CNP" + k;
    p.group(tab, group, "Соединение " + k);
    p.check(group, "CON_EN" + k, "Активно");
    p.text(group, "CON_ADR" + k, 25, "address:port");
    // The warning starts hidden, which fits the initial text: "address:port" has its separator.
    p.label(group,
            n == 1   ? "Label40"
            : n == 2 ? "Label43"
                     : "Label44",
            "Отсутствует разделитель ':'")
        .setVisible(false);
    // The label names do not follow the connection number, so each is picked by hand. fieldLabels
    // repeats Label17, Label24 and Label29; a name changed here must change there too, or
    // fieldCaption loses that part of its text.
    p.label(group, n == 1 ? "Label17" : n == 2 ? "Label24" : "Label29", "Время активности, сек");
    p.number(group, "CON_TIME" + k, 65000, false, "0");
    // Kept by the window but outside the visible area; not part of the image.
    p.label(group, n == 1 ? "Label5" : n == 2 ? "Label21" : "Label28", "Протокол").setVisible(false);
    // Hidden controls are registered like the others, so a lookup by name still finds them.
    p.combo(group, "CON_MODE" + k, kProtocols, 0).setVisible(false);
    p.label(group, n == 1 ? "Label3" : n == 2 ? "Label25" : "Label32", "Таймаут ответа, мс").setVisible(false);
    p.text(group, "CON_TOUT" + k, 0, "0").setVisible(false);
  }

  // Access.
  const std::string access = "AGROUP";
  p.group(tab, access, "Доступ");
  // This caption also serves the PassW edit below, which has none of its own: fieldLabels points
  // PassW at GetPass.
  p.check(access, "GetPass", "Пароль на чтение конфигурации");
  p.number(access, "PassW", 9999, true, "9506");
  p.label(access, "Label70", "Пароль доступа через СМС");
  p.number(access, "SMSPass", 9999, true, "9506");
  p.check(access, "SMSFromAll", "Принимать СМС с любого номера");
  p.check(access, "CallFromAll", "Принимать все вызовы").setVisible(false);
  p.check(access, "AutoUpdate", "Автоматическое обновление");
  p.label(access, "Label8", "Номер модема");
  p.number(access, "NumDev", 65535, true, "0");
  p.label(access, "Label46", "Наименование");
  p.text(access, "MNAME", 15, "").setDigitsOnly(true);
  p.number(access, "TestMesInterval", 250, true, "30", "Время отправки \"Тест\" сообщения, сек");

  // Connection check.
  p.group(tab, "CHGROUP", "Контроль связи (хост:порт)");
  p.text("CHGROUP", "CHECKIP", 23, "");
  p.label("CHGROUP", "Label45", "Интервал проверки соединения, мин");
  p.number("CHGROUP", "CHECKTIME", 250, false, "0");

  // NTP server.
  p.group(tab, "NTPGroup", "NTP Server");
  p.check("NTPGroup", "NTPEN", "Включен");
  p.text("NTPGroup", "NTPADR", 23, "address:port");

  // Watchdog.
  p.group(tab, "WGROUP", "Сторожевой Таймер");
  p.label("WGROUP", "Label47", "Перезагружать модем каждые, час");
  p.number("WGROUP", "RESTARTTIME", 168, true, "4");

  // Serial ports; the design selection of both baud lists is 115200.
  for (const std::string port : {"RS232", "RS485"}) {
    // Control names grow from the port name, so RS232 gives RS232Group, RS232EN, RS232BAUD,
    // RS232STOP and RS232PAR.
    const std::string group = port + "Group";
    p.group(tab, group, port);
    p.check(group, port + "EN", "Включен");
    p.combo(group, port + "BAUD", kBauds, 5, "Скорость");
    p.combo(group, port + "STOP", kStopBits, 0, "Стоп-биты");
    p.combo(group, port + "PAR", kParities, 0, "Четность");
    // Each port forwards to the opposite one, which gives the names RS232TORS485 and RS485TORS232.
    const std::string other = port == "RS232" ? "RS485" : "RS232";
    // Outside the visible area of the group; not part of the image.
    p.check(group, port + "TOUSB", "Транслировать в порт USB").setVisible(false);
    p.check(group, port + "TO" + other, "Транслировать в порт " + other).setVisible(false);
    p.check(group, port + "TOGSM", "Транслировать в порт GSM").setVisible(false);
  }
}

void addInputs(Placer& p) {
  const std::string tab = "TabSheet19";
  p.group("ConfigPages", tab, "Входы");
  p.group(tab, "IGroup", "Входы");
  p.label("IGroup", "Label14", "Действие");
  for (int n = 1; n <= 2; ++n) {
    // The input number sits inside the name here, as in IN1TYPE or IN2Level, not at its end as
    // with the connections.
    const std::string k = std::to_string(n);
    p.label("IGroup", n == 1 ? "Label4" : "Label7", "Вход " + k);
    p.combo("IGroup", "IN" + k + "TYPE", kInputTypes, 0);
    p.combo("IGroup", "IN" + k + "State", kInputSides, 0);
    // Both level edits have the caption "mV", so fieldLabels puts the input's label in front to
    // tell them apart.
    p.number("IGroup", "IN" + k + "Level", 36000, true, "5000", "mV");
    p.combo("IGroup", "IN" + k + "ACT", {"Нет"}, 0);
  }
}

void addLocalHandler(Placer& p) {
  const std::string tab = "TabSheet21";
  p.group("ConfigPages", tab, "Местный обработчик");
  p.number(tab, "USENDTIME", 254, true, "0", "Интервал фиксации данных, сек");
  // The trailing 2 is an index: it preselects the third format, the ASCII string.
  p.combo(tab, "UPFORMAT",
          {"Сырой набор данных", "Структура (ТЕГ:РАЗМЕРНОСТЬ:ДАННЫЕ)", "ASCII строка (ПАРАМЕТР=ЗНАЧЕНИЕ)"}, 2,
          "Формат упаковки данных");
  auto& set = p.add<CheckList>(tab, "UPSTR");
  set.setCaption("Набор данных");
  set.setItems(dataSetItems());
  p.button(tab, "Button5", "Снять выделение");
}

void addModbus(Placer& p) {
  const std::string tab = "TabSheet4";
  p.group("ConfigPages", tab, "ModBus");
  p.check(tab, "MBEn", "Активен");
  auto& mode = p.add<RadioGroup>(tab, "MBMode");
  mode.setCaption("Mode");
  mode.setItems({"Master", "Slave"});
  mode.setIndex(0);
  p.number(tab, "MBTimeout", 250, true, "50", "Timeout, ms");
  p.number(tab, "MBSID", 254, true, "", "Slave ID");
  p.number(tab, "MBREG", 65535, true, "", "Register");
  // The number after the items is an index, not a value: 2 selects command "3" here, and 1 selects
  // "unsigned" in the data type list below.
  p.combo(tab, "MBCOM", {"1", "2", "3", "4"}, 2, "Command");
  p.combo(tab, "MBLEN", {"1", "2"}, 0, "Regs count");
  p.combo(tab, "MBDTYPE", {"signed", "unsigned", "float"}, 1, "Data type");
  p.combo(tab, "MBTime", {"1", "2", "4", "8"}, 0, "Read time");
  p.button(tab, "MBADD", "Добавить");
  p.button(tab, "MBCHANGE", "Изменить");
  p.button(tab, "MBDEL", "Удалить");
  p.button(tab, "MBCLEAR", "Очистить");
  // 65 rows are one header and 64 entries, as many as the register items that dataSetItems adds.
  p.add<Grid>(tab, "ModGrid", kModGridRows, kModGridColumns);
}

void addDirections(Placer& p) {
  const std::string tab = "TabSheet5";
  p.group("ConfigPages", tab, "Направления");
  p.button(tab, "AddSrcDest", "ДОБАВИТЬ НАПРАВЛЕНИЕ");
  p.button(tab, "Panel14", "УДАЛИТЬ ВСЕ");
  p.group(tab, "SrcDestGroup", "Направления");
  // Holds the direction rows (config::Directions); the UI draws them inside it.
  p.group("SrcDestGroup", "SrcDestScroll", "");
}

void addAnalyzer(Placer& p) {
  const std::string tab = "TabSheet3";
  p.group("ConfigPages", tab, "Анализатор");
  auto& grid = p.add<Grid>(tab, "LOGICGRID", kLogicGridRows, kLogicGridColumns);
  const char* headers[] = {"№", "Операция", "Парам. 1", "Парам. 2", "Парам. 3"};
  // The bound is the grid's column count while the array has its own length, so both must stay at
  // 5: another column without a header text would read past the end of the array. Row 0 takes the
  // headers, which leaves rows 1 to 10 for entries.
  for (int c = 0; c < kLogicGridColumns; ++c) {
    grid.setCell(0, c, headers[c]);
  }
  // With no items there is no position to select, hence the index -1.
  p.combo(tab, "LaCombo", {}, -1).setVisible(false);
  // The grid's context menu.
  p.button(tab, "N1", "Удалить строку");
  p.button(tab, "N2", "Очистить все записи");
}

}  // namespace

bool baudRateListed(std::uint32_t rate) {
  // The rate is compared as whole decimal text: 9600 becomes "9600" and is found, while 1200 and 0
  // are not.
  return std::find(kBauds.begin(), kBauds.end(), std::to_string(rate)) != kBauds.end();
}

std::vector<std::string> dataSetItems() {
  std::vector<std::string> items = {"Контрольная сумма пакета (Modbus RTU)",
                                    "Кол-во информационных данных",
                                    "Номер модема",
                                    "Наименование модема",
                                    "Напряжение питания",
                                    "Температура процессора",
                                    "Уровень сигнала GSM",
                                    "Значение на входе 1",
                                    "Значение на входе 2",
                                    "Состояние выхода"};
  // The ten fixed items take positions 0 to 9, so register n lands on 9 + n: register 1 on 10,
  // register 64 on 73. That makes 74 items, the value kDataSetItems must match. An item inserted
  // earlier in the list would move the registers to other bits.
  for (int n = 1; n <= 64; ++n) {
    items.push_back("Значение регистра " + std::to_string(n));
  }
  return items;
}

void addConfigControls(form::FormModel& form, std::vector<ControlPlace>* places) {
  Placer p(form, places);
  // The settings page's own tabs, in the order of the window.
  p.add<PageControl>("", "ConfigPages", 6);
  // Each of the six calls adds one tab under ConfigPages, matching the 6 given to the page
  // control, and their order is the tab order. A new tab needs its builder called here and that
  // count raised.
  addMainSettings(p);
  addInputs(p);
  addLocalHandler(p);
  addModbus(p);
  addDirections(p);
  addAnalyzer(p);
}

// Visibility is worked out afresh from the current selection, not toggled, so repeated calls give
// the same result.
void OPERATORChange(form::FormModel& form, int tag) {
  const char* list = tag == 0 ? "OPERATOR" : "OPERATOR2";
  const char* apn = tag == 0 ? "UserAPN" : "UserAPN2";
  form.edit(apn).setVisible(form.list(list).index() == kOperatorUserApn);
}

std::vector<int> connectionsWithoutPort(const form::FormModel& form) {
  std::vector<int> lacking;
  for (int k = 1; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    // Inactive connections are skipped whatever their text. For an active one a ':' anywhere is
    // enough, so the untouched "address:port" and even "host:" pass, while an empty text is
    // reported.
    if (form.checkBox("CON_EN" + n).checked() && form.edit("CON_ADR" + n).text().find(':') == std::string::npos) {
      lacking.push_back(k);
    }
  }
  return lacking;
}

namespace {

// The controls whose captions name a field to the user, where the field's own caption is
// not enough (a field beside a label, a field inside a group, two fields with one caption).
struct FieldLabel {
  const char* control;
  // Names of controls, not the captions themselves, in the order they are shown. They are resolved
  // at each request, so a change of language needs no update here.
  std::vector<const char*> captions;
};

// Built once, on the first call. An entry replaces the control's own caption, so it must list the
// control itself where that caption should appear: SIMPIN lists OPERATOR and SIMPIN and gives "SIM
// 1, PIN Code", while SIMRETTIME, which has no caption, lists Label33 alone.
const std::vector<FieldLabel>& fieldLabels() {
  static const std::vector<FieldLabel> labels = {
      {"UserAPN", {"OPERATOR", "UserAPN"}},
      {"SIMPIN", {"OPERATOR", "SIMPIN"}},
      {"SIMNUM1", {"OPERATOR", "SIMNUM1"}},
      {"UserAPN2", {"OPERATOR2", "UserAPN2"}},
      {"SIMPIN2", {"OPERATOR2", "SIMPIN2"}},
      {"SIMNUM2", {"OPERATOR2", "SIMNUM2"}},
      {"SIMRETTIME", {"Label33"}},
      {"CON_ADR1", {"CNP1"}},
      {"CON_ADR2", {"CNP2"}},
      {"CON_ADR3", {"CNP3"}},
      {"CON_TIME1", {"CNP1", "Label17"}},
      {"CON_TIME2", {"CNP2", "Label24"}},
      {"CON_TIME3", {"CNP3", "Label29"}},
      {"CON_TOUT1", {"CNP1", "Label3"}},
      {"CON_TOUT2", {"CNP2", "Label25"}},
      {"CON_TOUT3", {"CNP3", "Label32"}},
      {"PassW", {"GetPass"}},
      {"SMSPass", {"Label70"}},
      {"NumDev", {"Label8"}},
      {"MNAME", {"Label46"}},
      {"CHECKIP", {"CHGROUP"}},
      {"CHECKTIME", {"Label45"}},
      {"NTPADR", {"NTPGroup"}},
      {"RESTARTTIME", {"Label47"}},
      {"IN1Level", {"Label4", "IN1Level"}},
      {"IN2Level", {"Label7", "IN2Level"}},
  };
  return labels;
}

std::string captionPart(const form::FormModel& form, std::string_view name) {
  const auto* control = form.find(name);
  // An unknown name yields an empty part, which fieldCaption leaves out.
  if (control == nullptr) {
    return {};
  }
  std::string text = control->caption();
  // Trailing colons and spaces are dropped so that the parts join cleanly with a comma. Those
  // inside stay, as in CHGROUP's "(хост:порт)".
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

// The table is consulted first, and the control's own caption is used when it has no entry. With
// the initial captions IN2Level goes through Label7 and itself to "Вход 2, mV", and MBTimeout,
// which has no entry, gives "Timeout, ms".
std::string fieldCaption(const form::FormModel& form, std::string_view control) {
  const auto& labels = fieldLabels();
  const auto entry = std::find_if(labels.begin(), labels.end(),
                                  [control](const FieldLabel& l) { return std::string_view(l.control) == control; });
  std::string text;
  if (entry != labels.end()) {
    for (const char* name : entry->captions) {
      const std::string part = captionPart(form, name);
      // Skipping empty parts before the separator is added keeps a stray comma out of the text.
      if (!part.empty()) {
        text += (text.empty() ? "" : ", ") + part;
      }
    }
  } else {
    text = captionPart(form, control);
  }
  // Also reached when an entry exists but its parts are all empty; the control's own caption is
  // not tried then.
  return text.empty() ? std::string(control) : text;
}

}  // namespace qx::config

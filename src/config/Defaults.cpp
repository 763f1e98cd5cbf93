/*
 * Sets the form's controls by name to a fixed set of starting values and rebuilds the direction
 * rows. The values go into the controls, not into an image block. Order matters in a few places:
 * operator handlers run before the texts beside them are emptied, old direction rows go before new
 * ones are added, and the two hooks run last, when the form is complete.
 */
#include <string>

#include "config/ConfigControls.h"
#include "config/ConfigFiles.h"

namespace qx::config {
namespace {

// The connection check's factory host: a public web server that is always up.
constexpr const char* kFactoryCheckHost = "www.google.com";

}  // namespace

void ConfigFiles::Load_default() {
  SetConfigPath(kDefaultConfigName);
  form::FormModel& f = m_form;
  auto text = [&f](const char* name, const char* value) { f.edit(name).setText(value); };
  auto index = [&f](const char* name, int value) { f.list(name).setIndex(value); };
  auto check = [&f](const char* name, bool value) { f.checkBox(name).setChecked(value); };

  check("GetPass", false);
  text("PassW", "9506");
  text("SMSPass", "9506");
  check("SMSFromAll", false);
  check("CallFromAll", false);
  check("AutoUpdate", false);
  text("NumDev", "0");
  // The suffix is a std::string so that names such as IN1TYPE can be joined; each joined temporary
  // lives until its setter returns, as c_str() requires.
  for (const std::string k : {"1", "2"}) {
    index(("IN" + k + "TYPE").c_str(), 0);
    index(("IN" + k + "State").c_str(), 0);
    text(("IN" + k + "Level").c_str(), "5000");
    index(("IN" + k + "ACT").c_str(), 0);
  }
  index("OPERATOR", 0);
  // Called directly with slot 0 here and slot 1 for OPERATOR2. The APN and PIN texts are set
  // afterwards, so the empty values stand whatever the handler puts there.
  config::OPERATORChange(f, 0);
  text("UserAPN", "");
  text("SIMPIN", "");
  index("OPERATOR2", 0);
  config::OPERATORChange(f, 1);
  text("UserAPN2", "");
  text("SIMPIN2", "");
  index("RS232BAUD", 5);
  index("RS232STOP", 0);
  index("RS232PAR", 0);
  check("RS232EN", true);
  for (const char* name : {"RS232TOUSB", "RS232TORS485", "RS232TOGSM"})
    check(name, false);
  index("RS485BAUD", 1);
  index("RS485STOP", 0);
  index("RS485PAR", 0);
  check("RS485EN", true);
  for (const char* name : {"RS485TOUSB", "RS485TORS232", "RS485TOGSM"})
    check(name, false);
  for (const std::string k : {"1", "2", "3"}) {
    check(("CON_EN" + k).c_str(), false);
    text(("CON_ADR" + k).c_str(), "address:port");
    index(("CON_MODE" + k).c_str(), 0);
    text(("CON_TIME" + k).c_str(), "0");
    text(("CON_TOUT" + k).c_str(), "0");
  }
  check("ASS", false);
  text("MNAME", "");
  text("RESTARTTIME", "4");
  text("SIMRETTIME", "0");
  text("CHECKIP", kFactoryCheckHost);
  text("CHECKTIME", "0");
  index("SIMGROUP", 0);
  text("NTPADR", "address:port");
  check("NTPEN", false);
  check("MBEn", false);
  index("MBMode", 0);
  text("MBSID", "");
  text("MBREG", "");
  for (const char* name : {"MBCOM", "MBLEN", "MBDTYPE", "MBTime"})
    index(name, 0);
  auto& grid = f.grid("ModGrid");
  // Row 0 is left alone: it is the heading row, which settingsText prints beside the grid's name.
  for (int row = 1; row < grid.rowCount(); ++row)
    grid.clearRow(row);
  text("MBTimeout", "50");
  // The status page's register grid, when the window has one.
  if (auto* values = dynamic_cast<form::Grid*>(f.find("ModDataGrid"))) {
    for (int row = 1; row < values->rowCount(); ++row) {
      values->clearRow(row);
      // Numbered after the clearing, so that the row number in column 0 stays.
      values->setCell(row, 0, std::to_string(row));
    }
  }
  // AddSrcDst only appends, so without this the default rows would follow the old ones.
  m_codec.directions().ClearSrcDstPanel();
  for (const std::uint8_t source : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
    // Gives three rows, sources 1, 2 and 3, each to destination 4 with process 0 and protocol 0.
    m_codec.directions().AddSrcDst(DirectionRecord{source, 4, 0, 0});
  }
  text("SIMNUM1", "+7");
  text("SIMNUM2", "+7");
  text("TestMesInterval", "30");
  text("USENDTIME", "0");
  index("UPFORMAT", 2);
  f.checkList("UPSTR").uncheckAll();
  auto& rules = f.grid("LOGICGRID");
  for (int row = 1; row < rules.rowCount(); ++row)
    rules.clearRow(row);
  // Either hook may be unset, hence the tests; settled comes before loaded.
  if (settled) {
    settled();
  }
  if (loaded) {
    loaded();
  }
}

}  // namespace qx::config

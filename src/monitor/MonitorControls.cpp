/*
 * Registers the status page's controls under the names by which StatusMonitor and DiagnosticLog
 * look them up, so it has to run before those two are constructed: both connect to controls in
 * their constructors. The fixed headings are set here, while the value labels start without a
 * caption.
 */
#include "monitor/MonitorControls.h"

#include <string>

namespace qx::monitor {

void addMonitorControls(form::FormModel& form) {
  using namespace form;
  for (const char* name : {"LNumber", "LIMEIGSM", "LVer", "LType", "LGSMreg", "LGPRSreg", "LCsq", "Label42", "WorkTime",
                           "LVext", "LTemp", "LIN1", "LIN2", "NetTime"}) {
    form.add<Label>(name);
  }
  // The headings of the page's sections.
  form.add<Label>("Label27").setCaption("Идентификационные данные");
  form.add<Label>("Label321").setCaption("Состояние устройства");
  form.add<Label>("Label23").setCaption("Входы");
  // 31 is the highest signal value StatusMonitor passes to this meter.
  form.add<ProgressBar>("GSM_CSQ", 31);
  // The "copy" link beside the IMEI.
  form.add<Button>("Label13").setCaption("Копировать");

  // Row 0 holds the headings, so poll entry i sits in row i + 1.
  auto& grid = form.add<Grid>("ModDataGrid", kModbusEntries + 1, kModDataGridColumns);
  const char* header[] = {"№", "ID", "Reg", "Value", "Relevance"};
  for (int column = 0; column < kModDataGridColumns; ++column) {
    grid.setCell(0, column, header[column]);
  }
  for (int row = 1; row <= kModbusEntries; ++row) {
    grid.setCell(row, 0, std::to_string(row));
  }

  form.add<Label>("Label22").setCaption("Диагностика");
  form.add<Memo>("LOG_memo");
}

}  // namespace qx::monitor

#include "firmware/FirmwareControls.h"

namespace qx::firmware {

void addFirmwareControls(form::FormModel& form) {
  using namespace form;
  form.add<Label>("Label63").setCaption("Выберите файл прошивки");
  form.add<Edit>("Firmware_name");
  form.add<Button>("Open_fw").setCaption("Open");
  // The lines that describe the chosen file and the bootloader; the firmware file and the
  // flashing procedure write them.
  for (const char* line : {"FWVer", "FWHARDVER", "FWSize", "FWCRC", "FWbuild", "BootVer"}) {
    form.add<Label>(line);
  }
  // The firmware the connected modem runs, from its status.
  form.add<Label>("FWRunning");
  form.add<ProgressBar>("Progress_flash", 100);
  // Enabled by a firmware file that passed its checks.
  form.add<Button>("Program_flash").setCaption("Program");
  form.button("Program_flash").setEnabled(false);
  form.add<Button>("RebootinBoot").setCaption("Reboot into bootloader");
  form.add<Button>("Getfirmware").setCaption("Get firmware");
}

}  // namespace qx::firmware

/*
 * Fills the form with the remote page's controls and their starting values. RemoteServer finds
 * Button1, RconfPort and ConfServState by these names, so a rename has to be made in both places.
 */
#include "remote/RemoteControls.h"

namespace qx::remote {

void addRemoteControls(form::FormModel& form) {
  using namespace form;
  form.add<Group>("RzGroupBox5").setCaption("Удаленное конфигурирование (параметры)");
  form.add<Label>("Label35").setCaption("Local Port");
  auto& port = form.add<Edit>("RconfPort");
  // Digits and length alone still let through 0 or 99999; RemoteServer::listen() checks the range
  // 1 to 65535.
  port.setDigitsOnly(true);
  port.setMaxLength(5);
  port.setText("12500");
  form.add<Button>("Button1").setCaption("Open");
  // Stands only until RemoteServer::showState() first replaces it.
  form.add<Label>("ConfServState").setCaption("Порт закрыт");

  form.add<Group>("RzGroupBox8").setCaption("Прозрачный режим");
  form.add<Label>("TransPortLabel").setCaption("Select port");
  auto& transPort = form.add<ComboBox>("TransPort");
  transPort.setItems({"GSM PORT", "RS232 PORT", "RS485 PORT", "RF1 PORT", "RF2 PORT"});
  transPort.setIndex(0);
  form.add<Label>("TransBaudLabel").setCaption("Baudrate");
  // A drop-down with free text: the text is the value, kTransBaudRates are offered.
  form.add<Edit>("TransBaud").setText("9600");
  form.add<Button>("OpenTransPort").setCaption("Open");
  form.add<Label>("Label50").setCaption(
      "ВНИМАНИЕ! После открытия порта, конфигуратор будет не доступен. Следует закрыть его, и подключиться к "
      "порту через другое ПО. После завершения работы с портом, для перевода прибора в рабочее состояние, "
      "перезапустите его по питанию или отправьте команду ;;++b+m=n;.");
}

}  // namespace qx::remote

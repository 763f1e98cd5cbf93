#include "net/CloudControls.h"

namespace qx::net {

void addCloudControls(form::FormModel& form) {
  using namespace form;
  form.add<Group>("RzGroupBox7").setCaption("Облако конфигураций");
  form.add<Label>("IMEICloudLabel").setCaption("IMEI");
  form.add<Edit>("IMEICLOUD").setMaxLength(15);
  // Puts the connected modem's IMEI back into IMEICLOUD; usable while a modem reports one.
  form.add<Button>("ModemIMEI").setCaption("Этот модем");
  form.button("ModemIMEI").setEnabled(false);
  form.add<Button>("UploadConfigButton").setCaption("Отправить конфигурацию в \"Облако\"");
  form.add<Button>("DownloadConfigButton").setCaption("Загрузить конфигурацию из \"Облако\"");
  form.checkBox("AutoSendConfig").setCaption("Отправлять конфигурацию в \"Облако\" автоматически при записи в прибор");
}

void addUpdateOfferControls(form::FormModel& form) {
  using namespace form;
  form.add<Group>("Panel53");
  form.add<Label>("Label430");  // the offer question
  form.add<Label>("Label429");  // the name of the offered file
  auto& action = form.add<RadioGroup>("RzRadioGroup1");
  action.setCaption("Выберите действие");
  action.setItems({"Загрузить", "Загрузить и обновить"});
  action.setIndex(1);
  form.add<Button>("Button29").setCaption("Выполнить");
  form.add<Picture>("Image4");  // closes the panel
  form.add<Label>("Label431");
  form.add<ProgressBar>("RzProgressBar3", 100).setVisible(false);
}

}  // namespace qx::net

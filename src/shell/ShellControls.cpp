#include "shell/ShellControls.h"

#include <string>

namespace qx::shell {

void addShellControls(form::FormModel& form) {
  using namespace form;
  // Title strip.
  form.add<Label>("FormCaption");
  form.add<Label>("ComPortDeviceCaption");
  form.add<Picture>("LangImage");
  form.add<Picture>("MinzImage");
  form.add<Picture>("CloseImage");
  // Menu pictures: each carries its index as its tag and shows that image.
  for (int tag = 0; tag < kMenuPictureCount; ++tag) {
    form.add<Picture>("MImage" + std::to_string(tag), tag);
  }
  // Main area.
  form.add<Label>("LConfigPath");
  auto& fleet = form.add<Picture>(kFleetPicture);
  fleet.setVisible(false);
  fleet.setEnabled(false);
  auto& pages = form.add<PageControl>("RzPageControl1", 6);
  pages.setActivePage(kPageSettings);
  for (const char* sheet : {"TabSheet1", "TabSheet2", "TabSheet9", "TabSheet12", "TabSheet13"}) {
    form.add<Group>(sheet);
  }
  form.add<Label>("HelpLabel");

  // Message panel, hidden at start.
  auto& panel = form.add<Group>("MESPANEL");
  panel.setVisible(false);
  form.add<PageControl>("PageControlMes", 4);
  form.add<Label>("MESLABEL");
  form.add<Button>("OKMES").setCaption("ОК");
  form.add<Label>("Label20").setCaption("Введите пароль");
  auto& pass = form.add<Edit>("PassEdit");
  pass.setMaxLength(11);
  pass.setSecret(true);
  form.add<Button>("PassButOK").setCaption("ОК");
  form.add<Button>("Button2").setCaption("Отмена");
  form.add<Label>("Label31").setCaption("Вы действительно хотите выполнить данную операцию!");
  form.add<Button>("Button3").setCaption("Да");
  form.add<Button>("Button4").setCaption("Нет");
  form.add<Label>("Lprocess");
  form.add<ProgressBar>("ProgressBar2", 100);

  // The update offer panel, shown when the update service offers something.
  form.add<Group>("Panel32").setVisible(false);
  // Cloud option kept in config.ini.
  form.add<CheckBox>("AutoSendConfig");

  // Hidden helpers: the port list and the frame trace view.
  form.add<ComboBox>("ENUMPORTS").setVisible(false);
  form.add<Memo>("Memo1").setVisible(false);
}

}  // namespace qx::shell

#include "app/MainWindow.h"

#include <array>
#include <utility>
#include <vector>

#include "shell/ShellControls.h"

namespace qx::app {
namespace {

// The menu pictures that act on the modem, disabled while none is connected.
constexpr std::array kModemPictures{shell::kMenuMonitor, shell::kMenuWrite, shell::kMenuRead, shell::kMenuRestart,
                                    shell::kMenuFirmware};

// The pictures that start an operation of their own on the modem: kept away from one under
// way, whose commands would be interleaved with theirs.
bool sendsCommands(int tag) {
  return tag == shell::kMenuWrite || tag == shell::kMenuRead || tag == shell::kMenuRestart;
}

std::string menuPictureName(int tag) {
  return "MImage" + std::to_string(tag);
}

}  // namespace

MainWindow::MainWindow(form::FormModel& form, shell::SessionState& session, const shell::Settings& settings,
                       app::Captions& captions)
    : m_form(form), m_session(session), m_settings(settings), m_captions(captions) {
  for (int tag = 0; tag < shell::kMenuPictureCount; ++tag) {
    auto& picture = m_form.picture(menuPictureName(tag));
    picture.clicked.connect([this, tag] { MenuImageClick(tag); });
    picture.pointer.connect([this, &picture](form::Picture::Pointer e) { menuPointer(picture, e); });
  }
  m_form.picture(shell::kFleetPicture).clicked.connect([this] { SelectPage(shell::kPageFleet); });
  m_form.picture(shell::kFleetPicture).pointer.connect([this](form::Picture::Pointer e) {
    menuPointer(m_form.picture(shell::kFleetPicture), e);
  });
  m_form.picture("LangImage").clicked.connect([this] { LangImageClick(); });
  m_form.picture("MinzImage").clicked.connect([this] { MinzImageClick(); });
  m_form.picture("CloseImage").clicked.connect([this] { CloseImageClick(); });
}

void MainWindow::placeOverlays() {
  m_messagePanel = {(m_height - kMessagePanelHeight) / 2, (m_width - kMessagePanelWidth) / 2};
  // At the foot of the window, left 20, wholly inside it, so that an offer can be seen.
  m_updateOffer = {m_height - kUpdateOfferHeight - 8, 20};
}

void MainWindow::windowResized(int width, int height) {
  m_width = width;
  m_height = height;
  placeOverlays();
}

void MainWindow::FormShow() {
  placeOverlays();
  const bool settingsRead = m_settings.ReadFormSettings(m_session, m_form);
  LoadMenuImages();
  showFleetPage(!m_session.fleet_database.empty());
  m_captions.SetLanguage();
  if (!settingsRead) {
    call(hooks.SettingsUnreadable);
  }
  // The file named on the command line first; one that does not open has said why, and the
  // window goes on as without it.
  bool opened = !m_startFile.empty() && hooks.OpenConfigFile && hooks.OpenConfigFile(m_startFile);
  opened = opened || (hooks.OpenFromFile && hooks.OpenFromFile(m_session.CurrentConfigPath));
  if (!opened) {
    call(hooks.Load_default);
  }
  ButtonEnabled(false);
  call(hooks.DeviceScan);
  if (m_versionAfterPaint) {
    m_versionQuestionDue = true;
  } else {
    call(hooks.GetConfiguratorVersionFromServer);
  }
  numberValueRows();
}

void MainWindow::windowPainted() {
  if (std::exchange(m_versionQuestionDue, false)) {
    call(hooks.GetConfiguratorVersionFromServer);
  }
}

void MainWindow::OpenFile(const std::string& path) {
  if (hooks.OpenConfigFile && hooks.OpenConfigFile(path)) {
    SelectPage(shell::kPageSettings);
  }
}

void MainWindow::numberValueRows() {
  // The grids' headings are the caption pass's.
  if (auto* values = dynamic_cast<form::Grid*>(m_form.find("ModDataGrid"))) {
    for (int r = 1; r < values->rowCount(); ++r) {
      values->setCell(r, 0, std::to_string(r));
    }
  }
}

void MainWindow::FormClose() {
  call(hooks.ClosePort);
  // A settings file that cannot be written is simply not saved.
  (void)m_settings.SaveFormSettings(m_session, m_form);
}

void MainWindow::setBusy(bool busy) {
  m_busy = busy;
  for (int tag : kModemPictures) {
    if (sendsCommands(tag)) {
      m_form.picture(menuPictureName(tag)).setEnabled(m_modemPicturesEnabled && !busy);
    }
  }
}

bool MainWindow::mayClose() const {
  return !hooks.ConfirmClose || hooks.ConfirmClose();
}

void MainWindow::SelectPage(int index) {
  m_form.pages("RzPageControl1").setActivePage(index);
}

void MainWindow::ButtonEnabled(bool enable) {
  m_modemPicturesEnabled = enable;
  for (int tag : kModemPictures) {
    m_form.picture(menuPictureName(tag)).setEnabled(enable && !(m_busy && sendsCommands(tag)));
  }
  SelectPage(enable ? shell::kPageMonitor : shell::kPageSettings);
}

void MainWindow::LoadMenuImages() {
  for (int tag = 0; tag < shell::kMenuPictureCount; ++tag) {
    m_form.picture(menuPictureName(tag)).setImageIndex(tag);
  }
}

void MainWindow::showFleetPage(bool shown) {
  auto& picture = m_form.picture(shell::kFleetPicture);
  picture.setVisible(shown);
  picture.setEnabled(shown);
  if (!shown && m_form.pages("RzPageControl1").activePage() == shell::kPageFleet) {
    SelectPage(shell::kPageSettings);
  }
}

bool MainWindow::mayReplaceEdits() const {
  return !hooks.ConfirmReplaceEdits || hooks.ConfirmReplaceEdits();
}

void MainWindow::MenuImageClick(int tag) {
  switch (tag) {
    case shell::kMenuDefaults:
      if (!mayReplaceEdits()) {
        return;
      }
      call(hooks.Load_default);
      SelectPage(shell::kPageSettings);
      break;
    case shell::kMenuOpen:
      call(hooks.OpenConfig);
      SelectPage(shell::kPageSettings);
      break;
    case shell::kMenuSave:
      call(hooks.SaveConfig);
      break;
    case shell::kMenuRemote:
      SelectPage(shell::kPageRemote);
      break;
    case shell::kMenuMonitor:
      SelectPage(shell::kPageMonitor);
      break;
    case shell::kMenuSettings:
      SelectPage(shell::kPageSettings);
      break;
    case shell::kMenuWrite:
      m_lastUserOperation = shell::kOperationWrite;
      call(hooks.LoadToDevice);
      break;
    case shell::kMenuRead:
      if (!m_repeating && !mayReplaceEdits()) {
        return;
      }
      m_lastUserOperation = shell::kOperationRead;
      call(hooks.ReadFromDevice);
      break;
    case shell::kMenuRestart:
      m_lastUserOperation = shell::kOperationRestart;
      if (hooks.ResetDevice) {
        hooks.ResetDevice(0);
      }
      break;
    case shell::kMenuFirmware:
      SelectPage(shell::kPageFirmware);
      break;
    case shell::kMenuCloud:
      SelectPage(shell::kPageCloud);
      break;
    default:
      break;
  }
}

void MainWindow::stepPage(int direction) {
  // The pictures that show a page, in their order on the menu, and the page each shows; the
  // fleet's picture stands last.
  constexpr int kFleet = shell::kMenuPictureCount;
  constexpr std::array<std::pair<int, int>, 6> kPagePictures{{{shell::kMenuRemote, shell::kPageRemote},
                                                              {shell::kMenuMonitor, shell::kPageMonitor},
                                                              {shell::kMenuSettings, shell::kPageSettings},
                                                              {shell::kMenuFirmware, shell::kPageFirmware},
                                                              {shell::kMenuCloud, shell::kPageCloud},
                                                              {kFleet, shell::kPageFleet}}};
  constexpr int count = static_cast<int>(kPagePictures.size());
  const int active = m_form.pages("RzPageControl1").activePage();
  int at = 0;
  for (int i = 0; i < count; ++i) {
    if (kPagePictures[static_cast<std::size_t>(i)].second == active) {
      at = i;
    }
  }
  const int step = direction < 0 ? count - 1 : 1;
  for (int tried = 1; tried < count; ++tried) {
    const int tag = kPagePictures[static_cast<std::size_t>((at + tried * step) % count)].first;
    auto& picture = m_form.picture(tag == kFleet ? std::string(shell::kFleetPicture) : menuPictureName(tag));
    if (picture.enabled()) {
      picture.click();
      return;
    }
  }
}

void MainWindow::RepeatUserOperation() {
  int tag = -1;
  switch (m_lastUserOperation) {
    case shell::kOperationRead:
      tag = shell::kMenuRead;
      break;
    case shell::kOperationWrite:
      tag = shell::kMenuWrite;
      break;
    case shell::kOperationRestart:
      tag = shell::kMenuRestart;
      break;
    default:
      return;
  }
  m_repeating = true;
  MenuImageClick(tag);
  m_repeating = false;
}

void MainWindow::menuPointer(form::Picture& picture, form::Picture::Pointer event) {
  picture.setHovered(event == form::Picture::Pointer::Enter);
}

void MainWindow::LangImageClick() {
  // The editors go through the configuration image, so that unsaved edits survive the
  // refilled lists and the direction rows are rebuilt in the new language. Editors that
  // cannot be encoded (a number that is not one) keep the language as it is: switching
  // would put the last good image over the user's edits.
  if (hooks.ReadConfigFromObjects && !hooks.ReadConfigFromObjects()) {
    return;
  }
  m_session.language = m_session.language == "english" ? "russian" : "english";
  // What the user sees is kept as it stands, not as the image gives it back: the image
  // holds an address without its ":port" as ":0", and lists outside the image would lose
  // their selection. A grid's heading row (row 0) is the language's and is not kept.
  std::vector<std::pair<form::ListControl*, int>> selections;
  std::vector<std::pair<form::Edit*, std::string>> texts;
  std::vector<std::pair<form::Grid*, std::vector<std::string>>> cells;
  for (const auto& control : m_form.controls()) {
    if (auto* list = dynamic_cast<form::ListControl*>(control.get())) {
      selections.emplace_back(list, list->index());
    } else if (auto* edit = dynamic_cast<form::Edit*>(control.get())) {
      texts.emplace_back(edit, edit->text());
    } else if (auto* grid = dynamic_cast<form::Grid*>(control.get())) {
      std::vector<std::string> all;
      for (int r = 1; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
          all.push_back(grid->cell(r, c));
        }
      }
      cells.emplace_back(grid, std::move(all));
    }
  }
  m_captions.SetLanguage();
  call(hooks.WriteConfigToObjects);
  for (auto [list, index] : selections) {
    list->setIndex(index);
  }
  for (auto& [edit, text] : texts) {
    edit->setText(std::move(text));
  }
  for (auto& [grid, all] : cells) {
    if (all.size() != static_cast<std::size_t>(grid->rowCount() - 1) * static_cast<std::size_t>(grid->columnCount())) {
      continue;
    }
    std::size_t i = 0;
    for (int r = 1; r < grid->rowCount(); ++r) {
      for (int c = 0; c < grid->columnCount(); ++c) {
        grid->setCell(r, c, std::move(all[i++]));
      }
    }
  }
  call(hooks.LanguageChanged);
}

}  // namespace qx::app

#include "remote/TransparentMode.h"

#include <algorithm>
#include <array>

#include "base/Convert.h"
#include "link/Commands.h"
#include "shell/MessageNumbers.h"

namespace qx::remote {

TransparentMode::TransparentMode(const shell::Ui& ui, link::Link& link) : m_ui(ui), m_link(link) {
  m_ui.form.button("OpenTransPort").clicked.connect([this] { OpenTransPortClick(); });
}

void TransparentMode::OpenTransPortClick() {
  const int port = std::max(m_ui.form.comboBox("TransPort").index(), 0);
  auto& baudEdit = m_ui.form.edit("TransBaud");
  const std::string text = baudEdit.text();
  // An empty text counts as 0, the lowest rate.
  const auto typed = text.empty() ? std::optional<std::int32_t>(0) : base::parseDecimalInt32(text);
  if (!typed) {
    m_ui.messages.MessageShow(base::conversionErrorText(text));
    return;
  }
  const auto baud =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(*typed, std::int64_t{kMinBaud}, std::int64_t{kMaxBaud}));
  baudEdit.setText(std::to_string(baud));
  if (mayStart && !mayStart()) {
    m_ui.messages.MessageShow(m_ui.language.GetMessage(shell::kMessageBusy));
    return;
  }
  const std::array<std::uint8_t, 5> data{static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(baud & 0xFF),
                                         static_cast<std::uint8_t>((baud >> 8) & 0xFF),
                                         static_cast<std::uint8_t>((baud >> 16) & 0xFF),
                                         static_cast<std::uint8_t>(baud >> 24)};
  if (!link::Link::sent(m_link.SendCommand(link::kCmdTransparent, data))) {
    notSent.fire();
  }
}

void TransparentMode::registerReplies(link::ReplyRouter& router) {
  router.route(link::kCmdTransparent, [this](std::span<const std::uint8_t> d) {
    m_ui.messages.MessageShow(
        m_ui.language.GetMessage(d[0] == 0 ? shell::kMessageTransparentOn : shell::kMessageCommandRefused));
    answered.fire(d[0]);
  });
}

}  // namespace qx::remote

/*
 * Runs one transparent-mode request at a time through a waiting flag. The button handler parses
 * the page's fields and hands them to open(), which records the request and sends it. The request
 * then ends through end() by the routed reply, a failed send, a lost link or the tick countdown,
 * whichever comes first. The outcome goes out on the finished signal, and the page's own message
 * is just one listener of it.
 */
#include "remote/TransparentMode.h"

#include <algorithm>
#include <array>

#include "base/Convert.h"
#include "link/Commands.h"
#include "shell/MessageNumbers.h"

namespace qx::remote {

TransparentMode::TransparentMode(const shell::Ui& ui, link::Link& link) : m_ui(ui), m_link(link) {
  if (m_ui.form.has("OpenTransPort")) {
    m_ui.form.button("OpenTransPort").clicked.connect([this] { OpenTransPortClick(); });
  }
  finished.connect([this](const TransparentResult& result) { showResult(result); });
}

// The signed 64-bit parameter lets a negative entry clamp to kMinBaud instead of wrapping to a
// huge unsigned rate: -5 gives 9600, 200000 gives 115200.
std::uint32_t TransparentMode::keptBaud(std::int64_t baud) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(baud, std::int64_t{kMinBaud}, std::int64_t{kMaxBaud}));
}

void TransparentMode::OpenTransPortClick() {
  // A negative index, as with no selection, becomes port 0.
  const int port = std::max(m_ui.form.comboBox("TransPort").index(), 0);
  auto& baudEdit = m_ui.form.edit("TransBaud");
  const std::string text = baudEdit.text();
  // An empty text counts as 0, the lowest rate.
  const auto typed = text.empty() ? std::optional<std::int32_t>(0) : base::parseDecimalInt32(text);
  if (!typed) {
    m_ui.messages.MessageShow(base::conversionErrorText(text));
    return;
  }
  const std::uint32_t baud = keptBaud(*typed);
  baudEdit.setText(std::to_string(baud));
  open(port, baud);
}

void TransparentMode::open(int portIndex, std::uint32_t baud) {
  baud = keptBaud(baud);
  if (mayStart && !mayStart()) {
    // Fired directly rather than through end(), so a request already waiting keeps its flag,
    // countdown, port and rate.
    finished.fire(TransparentResult{TransparentOutcome::Busy, 0, portIndex, baud});
    return;
  }
  // The request is recorded before the send, so that whatever ends it during SendCommand finds it
  // waiting; the m_waiting test after the send then prevents a second result.
  m_waiting = true;
  m_portIndex = portIndex;
  m_baud = baud;
  m_ticksLeft = answerTicks ? answerTicks() : 0;
  // The port comes first, then the rate with its low byte first: 115200 is 0x0001C200 and goes out
  // as 00 C2 01 00.
  const std::array<std::uint8_t, 5> data{static_cast<std::uint8_t>(portIndex), static_cast<std::uint8_t>(baud & 0xFF),
                                         static_cast<std::uint8_t>((baud >> 8) & 0xFF),
                                         static_cast<std::uint8_t>((baud >> 16) & 0xFF),
                                         static_cast<std::uint8_t>(baud >> 24)};
  if (!link::Link::sent(m_link.SendCommand(link::kCmdTransparent, data)) && m_waiting) {
    end(TransparentOutcome::LinkLost);
  }
}

void TransparentMode::registerReplies(link::ReplyRouter& router) {
  // An answer that comes after the request has ended is ignored.
  router.route(link::kCmdTransparent, [this](std::span<const std::uint8_t> d) {
    if (m_waiting) {
      end(d[0] == 0 ? TransparentOutcome::Completed : TransparentOutcome::Refused, d[0]);
    }
  });
}

void TransparentMode::linkLost() {
  if (m_waiting) {
    end(TransparentOutcome::LinkLost);
  }
}

void TransparentMode::tick200ms() {
  // A countdown that starts at 0 is not decremented, which is how "no limit" works; one that
  // starts at 5 ends the request on the fifth tick.
  if (m_waiting && m_ticksLeft > 0 && --m_ticksLeft == 0) {
    end(TransparentOutcome::TimedOut);
  }
}

void TransparentMode::end(TransparentOutcome outcome, std::uint8_t status) {
  // Cleared before the signal fires, so listeners already see waiting() as false.
  m_waiting = false;
  m_ticksLeft = 0;
  finished.fire(TransparentResult{outcome, status, m_portIndex, m_baud});
}

void TransparentMode::showResult(const TransparentResult& result) {
  switch (result.outcome) {
    case TransparentOutcome::Completed:
      m_ui.messages.MessageShow(m_ui.language.GetMessage(shell::kMessageTransparentOn));
      break;
    case TransparentOutcome::Refused:
      m_ui.messages.MessageShow(m_ui.language.GetMessage(shell::kMessageCommandRefused));
      break;
    case TransparentOutcome::Busy:
      m_ui.messages.MessageShow(m_ui.language.GetMessage(shell::kMessageBusy));
      break;
    case TransparentOutcome::LinkLost:
    case TransparentOutcome::TimedOut:
      // The link's own state says it; the modem's silence was never shown on its own.
      break;
  }
}

}  // namespace qx::remote

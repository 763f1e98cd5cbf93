#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigImage.h"
#include "form/Signal.h"
#include "link/Link.h"
#include "link/OperationSlot.h"
#include "link/ReplyRouter.h"
#include "link/Results.h"
#include "shell/Settings.h"

namespace qx::link {

// Steps of an exchange on their way to its result, for the one who shows them.
enum class ExchangeStep {
  Started,           // a read or write went out (the progress display starts)
  BlockArrived,      // a block of a read arrived
  BlockTooLong,      // that block claimed more than 512 bytes; the first 512 were taken
  PasswordAccepted,  // the modem took the password: the user's operation is repeated
};

// The modem's answers to a password.
enum class PasswordKind : char { Refused = '0', Accepted = '1', Asked = '?' };

// The configuration exchange with the modem and the password it may ask for: read
// (command 32, block 1 then block 2) and write (command 33, likewise), each ended by one
// result, within its own time (3 s, 10 s over GPRS). The exchange owns its transfer: the
// blocks of a write are the ones it began with, whatever arrives meanwhile.
class ConfigExchange {
 public:
  ConfigExchange(Link& link, config::ConfigImage& image, const shell::Settings& settings, OperationSlot& slot);
  ConfigExchange(const ConfigExchange&) = delete;
  ConfigExchange& operator=(const ConfigExchange&) = delete;

  // What the exchange needs of the configuration and the monitor.
  struct Hooks {
    // Builds both blocks from the window's controls; false when a field cannot be encoded
    // (the user has been told), and then nothing is sent.
    std::function<bool()> encodeImage;
    std::function<void()> Read_config;
    std::function<void()> Read_config2;
    // The cloud upload that starts with every write while it is asked for.
    std::function<bool()> autoSendConfig;
    std::function<void()> cloudUpload;
    // The IMEI of the modem on the link, under which config.ini may store its password.
    std::function<std::string()> imei;
    // Asks the modem for its status, whose IMEI keys a stored password: the poll waits
    // while a transfer runs, so a transfer started at once on connecting may meet the
    // modem's password question before any status came.
    std::function<void()> requestStatus;
  };
  Hooks hooks;

  form::Signal<const OperationResult&> finished;

  // A write whose blocks the modem acknowledged is read back and compared, and completes
  // as verified, or ends as VerifyMismatch naming the blocks that differ. The read-back has
  // a transfer's own time; if it cannot be done (no answer, the link gone, the modem
  // refusing), the write still completes, unverified.
  bool verifyWrites = true;
  form::Signal<ExchangeStep, DeviceOperation> step;

  // Replies 32, 33 and 37 are this exchange's.
  void registerReplies(ReplyRouter& router);

  void ReadFromDevice();
  // Reads both blocks without touching the editors or the image, to show what a write would
  // change; on completion comparedImage() holds them.
  void compareRead();
  [[nodiscard]] const config::ConfigImage& comparedImage() const { return m_compared; }
  // The window's controls, encoded, to the modem.
  void LoadToDevice();
  // These blocks to the modem as they stand (a file written byte for byte).
  void writeBlocks(const config::ConfigImage& blocks);
  // The password the user typed.
  void sendPassword(std::uint16_t password);
  void GetPassword(PasswordKind kind);
  // A status reply came (the IMEI may now be known): a password question that waited for
  // it is taken up.
  void statusArrived();

  // The 200 ms tick: the transfer's time runs out.
  void tick200ms();
  // The link went away: a transfer under way ends, and block 2 is no longer known.
  void linkLost();
  [[nodiscard]] bool transferring() const { return m_transfer.has_value(); }
  // A read or write over the remote link awaits completion (the remote poll waits).
  [[nodiscard]] bool remote_operation_pending() const { return m_remotePending; }
  // Block 2 was read from or written to the modem on this link: the status page may label
  // the ModBus values from it.
  [[nodiscard]] bool modbus_table_known() const { return m_modbusTableKnown; }

  // The 515 bytes of command 33 for one block: index, length 512, the block.
  static std::vector<std::uint8_t> writeMessage(std::uint8_t index, const config::Block& block);

  static constexpr int kTransferTicks = 15;  // 3 s of 200 ms ticks
  static constexpr int kRemoteTicks = 50;    // 10 s over GPRS

 private:
  struct Transfer {
    DeviceOperation operation;
    int ticksLeft;
    config::ConfigImage blocks;  // a write's blocks
    bool block1Taken = false;    // the modem acknowledged block 1 of a write
    bool block1Sent = false;     // block 1 of a write went out
    bool verifying = false;      // both acknowledged: the blocks are being read back
    std::uint8_t differing = 0;  // the blocks read back so far that differ (bits as in the result)
  };
  // Takes the operation slot and starts the transfer; false (ended as Busy) when another
  // operation holds the slot, and then nothing may be sent.
  bool start(DeviceOperation operation, const config::ConfigImage& blocks);
  void compareReply(std::span<const std::uint8_t> d);
  void finish(DeviceOperation operation, Outcome outcome, std::uint8_t status = 0, bool stored = false);
  [[nodiscard]] bool belongsToTransfer(std::uint8_t code) const;
  void readReply(std::span<const std::uint8_t> d);
  void verifyReply(std::span<const std::uint8_t> d);
  // The write was acknowledged; the read-back could not be done.
  void finishUnverified();
  // The transfer ends with this outcome, or, while a write is read back, completes unverified.
  void endTransfer(Outcome outcome);
  void writeReply(std::span<const std::uint8_t> d);
  // Sends one request of the exchange. One that cannot leave (no port, no remote client, a
  // failed write) ends the transfer under way at once as LinkLost, not by its time later;
  // false then.
  bool request(std::uint8_t code, std::span<const std::uint8_t> data);
  bool request(std::uint8_t code, std::initializer_list<std::uint8_t> data) {
    return request(code, std::span<const std::uint8_t>(data.begin(), data.size()));
  }
  // The modem asked for its password before its IMEI was known: its status was asked for.
  bool m_awaitingImei = false;
  // A password to the modem; one that cannot leave ends the password exchange as LinkLost.
  void sendPasswordRequest(std::uint16_t password);
  void copyBlock(std::span<const std::uint8_t> d, config::Block& block);

  Link& m_link;
  config::ConfigImage& m_image;
  const shell::Settings& m_settings;
  OperationSlot& m_slot;
  std::optional<Transfer> m_transfer;
  config::ConfigImage m_compared;
  bool m_remotePending = false;
  bool m_modbusTableKnown = false;

  // The stored password last sent, awaiting the modem's answer; and the stored passwords
  // the modem refused, per IMEI, which are not sent again.
  bool m_storedPasswordPending = false;
  std::pair<std::string, std::uint16_t> m_storedPasswordSent;
  std::set<std::pair<std::string, std::uint16_t>> m_refusedStoredPasswords;
};

}  // namespace qx::link

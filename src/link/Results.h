#pragma once

#include <cstdint>

namespace qx::link {

// The device operations that end with a result. The firmware procedure will end a flash
// the same way.
// CompareRead fetches the modem's configuration to show what a write would change, without
// touching the editors.
enum class DeviceOperation { Identify, Read, Write, Password, Restart, Flash, Transparent, CompareRead };

// How a device operation ended.
enum class Outcome {
  Completed,         // done as asked (identify: a supported modem or its bootloader answered)
  Refused,           // the modem answered with an error status (in status); identify: a device
                     // of another type (its type in status)
  PasswordRequired,  // the modem wants the configuration password first
  PasswordRefused,   // the modem refused the password given
  TimedOut,          // no answer in the operation's time
  LinkLost,          // the port went away before the answer
  EndedWithoutData,  // the modem ended the exchange at once (status 5)
  UnknownBlock,      // the modem answered with a block the configurator does not know
  VerifyMismatch,    // write: the modem took both blocks, but what it reads back differs
                     // (differingBlocks says which)
  Busy,              // another operation with the modem was running; nothing was sent
};

// One operation's end, as its listeners (the message panel, qxctl) receive it.
struct OperationResult {
  DeviceOperation operation = DeviceOperation::Read;
  Outcome outcome = Outcome::Completed;
  std::uint8_t status = 0;      // the modem's status byte, where it gave one
  bool storedPassword = false;  // PasswordRefused: the password came from config.ini
  // A write that ended otherwise than completed after the modem took block 1: the modem
  // now holds the new block 1 and its old block 2.
  bool partial = false;
  // A completed write that was read back and found equal to what was sent.
  bool verified = false;
  // VerifyMismatch: bit 0 block 1, bit 1 block 2.
  std::uint8_t differingBlocks = 0;
  // A write whose block 1 went out but whose answer never came (no answer in time, or the
  // link gone): the modem may hold the new block 1 with its old block 2, or its old
  // configuration whole.
  bool block1Unconfirmed = false;

  bool operator==(const OperationResult&) const = default;
};

}  // namespace qx::link

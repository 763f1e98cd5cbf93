#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace qx::link {

// Where a subsystem registers the handler of the replies it owns, by command code. The
// handler gets the reply's data once the frame has been checked and it is as long as the
// command table asks (a status byte at least; five bytes for an identification). A code
// the table does not give to a handler, or a second handler for a code that takes one,
// is refused with std::logic_error: a fault of the program's wiring, found at start-up.
// A code the table gives to listeners (the status reply) takes several, called in the
// order they were registered.
class ReplyRouter {
 public:
  using Handler = std::function<void(std::span<const std::uint8_t> data)>;
  virtual ~ReplyRouter() = default;
  virtual void route(std::uint8_t code, Handler handler) = 0;
};

}  // namespace qx::link

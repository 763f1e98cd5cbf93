#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace qx::link {

// Where a subsystem registers the handler of the replies it owns, by command code. The
// handler gets the reply's data once the frame has been checked and the length rules met
// (a status byte at least; five bytes for an identification).
class ReplyRouter {
 public:
  using Handler = std::function<void(std::span<const std::uint8_t> data)>;
  virtual ~ReplyRouter() = default;
  virtual void route(std::uint8_t code, Handler handler) = 0;
};

}  // namespace qx::link

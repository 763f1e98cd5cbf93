#include "Commands.h"

namespace qxctl {

std::vector<Command> deviceCommands() { return {}; }

}  // namespace qxctl

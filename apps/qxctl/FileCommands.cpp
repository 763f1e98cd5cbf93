#include "Commands.h"

namespace qxctl {

std::vector<Command> fileCommands() { return {}; }

}  // namespace qxctl

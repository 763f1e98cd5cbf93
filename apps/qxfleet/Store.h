#pragma once

#include <memory>
#include <string>

#include "qtplatform/CommandLine.h"
#include "qtplatform/SqlJobStore.h"

namespace qxfleet {

// The database a command's --db names (the default SQLite file without it), opened and
// brought up to date; null after saying why on stderr.
std::unique_ptr<qx::qt::SqlJobStore> openStore(const qx::qt::CommandLine& line, const char* who);

// The help text's line for --db.
inline constexpr const char* kDbHelp =
    "  --db URL     the database: sqlite:PATH or postgresql://[USER@][HOST][:PORT]/NAME[?host=SOCKET_DIR]\n"
    "               (default sqlite:$XDG_DATA_HOME/qx-configurator/fleet.sqlite)\n";

}  // namespace qxfleet

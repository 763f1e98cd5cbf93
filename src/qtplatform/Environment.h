#pragma once

#include <optional>
#include <string>

#include "shell/AppPaths.h"

namespace qx::qt {

// Fills the path inputs from the running executable and the environment, and resolves
// where the program's own files live. homeOverride: the --home option.
shell::AppPaths programPaths(const std::optional<std::string>& homeOverride);
// The program's own version, four parts ("1.0.0.0").
std::string programVersion();
// The update and cloud host used while config.ini names none (a build setting).
std::string defaultUpdateHost();

}  // namespace qx::qt

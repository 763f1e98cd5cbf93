#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qx::shell {

// What the program knows about where it runs; filled by the platform at start.
struct PathInputs {
  std::filesystem::path executableDir;
  // True when the executable lies in the system prefix it was installed to.
  bool installed = false;
  std::optional<std::filesystem::path> homeOverride;  // --home DIR
  std::filesystem::path installedDataDir;             // <prefix>/share/qx-configurator
  // The data folder of the prefix the executable lies in (<dir>/../share/qx-configurator
  // for an executable in <dir>/bin); empty for an executable outside a bin folder. It
  // makes an installation that was moved (a package unpacked elsewhere) work as installed.
  std::filesystem::path prefixDataDir;
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME, may be empty
  std::string xdgDataHome;    // $XDG_DATA_HOME, may be empty
  std::string home;           // $HOME
};

// Where the program keeps its own files.
struct AppPaths {
  std::filesystem::path configIni;  // config.ini
  std::filesystem::path dataDir;    // holds Log/, Downloads/ and temp.fcg
  std::filesystem::path logDir;
  std::filesystem::path downloadsDir;
  std::filesystem::path tempConfig;    // temp.fcg, the cloud exchange file
  std::filesystem::path languageFile;  // lang_qx40.lng as found (or where it was looked for first)
};

inline constexpr const char* kLanguageFileName = "lang_qx40.lng";
inline constexpr const char* kAppFolderName = "qx-configurator";

// Beside the executable when run from a build tree or an unpacked folder; the user's XDG
// folders when installed (in the prefix it was built for, or in any folder whose
// share/qx-configurator holds the language file while none lies beside the executable);
// --home overrides both. The language file is looked for beside the executable, then in the
// data folder of the executable's prefix, then in the installed data folder.
AppPaths resolveAppPaths(const PathInputs& in);

}  // namespace qx::shell

/*
 * Derives the program's file locations from the given inputs and from which language files exist
 * on disk. The folder for settings and data is chosen first, then the language file by a separate
 * search that the home override does not affect. No folder is created here.
 */
#include "shell/AppPaths.h"

namespace qx::shell {

namespace fs = std::filesystem;

AppPaths resolveAppPaths(const PathInputs& in) {
  AppPaths p;
  // With an error code passed, exists() reports a failed check as false instead of throwing.
  std::error_code ec;
  const fs::path beside = in.executableDir / kLanguageFileName;
  const fs::path inPrefix = in.prefixDataDir / kLanguageFileName;
  const fs::path installed = in.installedDataDir / kLanguageFileName;
  const bool besideExists = fs::exists(beside, ec);
  // Without the empty test, an empty prefix would leave a bare file name, looked up in the working
  // directory.
  const bool inPrefixExists = !in.prefixDataDir.empty() && fs::exists(inPrefix, ec);
  const bool isInstalled = in.installed || (!besideExists && inPrefixExists);

  fs::path configDir;
  if (in.homeOverride) {
    configDir = *in.homeOverride;
    p.dataDir = *in.homeOverride;
  } else if (isInstalled) {
    // With home /home/u and both XDG values empty, config.ini lands in
    // /home/u/.config/qx-configurator.
    const fs::path home = in.home.empty() ? fs::path(".") : fs::path(in.home);
    const fs::path config = in.xdgConfigHome.empty() ? home / ".config" : fs::path(in.xdgConfigHome);
    const fs::path data = in.xdgDataHome.empty() ? home / ".local" / "share" : fs::path(in.xdgDataHome);
    configDir = config / kAppFolderName;
    p.dataDir = data / kAppFolderName;
  } else {
    configDir = in.executableDir;
    p.dataDir = in.executableDir;
  }
  p.configIni = configDir / "config.ini";
  p.logDir = p.dataDir / "Log";
  p.downloadsDir = p.dataDir / "Downloads";
  p.tempConfig = p.dataDir / "temp.fcg";

  if (besideExists) {
    p.languageFile = beside;
  } else if (inPrefixExists) {
    p.languageFile = inPrefix;
  } else if (!in.installedDataDir.empty() && fs::exists(installed, ec)) {
    p.languageFile = installed;
  } else {
    // Nothing was found, so this path names a file that may not exist.
    p.languageFile = beside;
  }
  return p;
}

}  // namespace qx::shell

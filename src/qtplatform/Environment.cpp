/*
 * Gathers the executable's folder, the folders set at build time and the user's own, and leaves
 * the choice between them to shell::resolveAppPaths.
 */
#include "qtplatform/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QX_INSTALL_BINDIR
#define QX_INSTALL_BINDIR ""
#endif
#ifndef QX_INSTALL_DATADIR
#define QX_INSTALL_DATADIR ""
#endif
#ifndef QX_DEFAULT_UPDATE_HOST
#define QX_DEFAULT_UPDATE_HOST "localhost"
#endif
#ifndef QX_VERSION
#define QX_VERSION "0.0.0.0"
#endif

namespace qx::qt {

shell::AppPaths programPaths(const std::optional<std::string>& homeOverride) {
  shell::PathInputs in;
  const QString exeDir = QCoreApplication::applicationDirPath();
  in.executableDir = exeDir.toStdString();
  // Canonical paths are compared, so reaching the folder through a symbolic link makes no
  // difference. Without a built-in install folder the program does not count as installed.
  in.installed = !QString(QX_INSTALL_BINDIR).isEmpty() &&
                 QFileInfo(exeDir).canonicalFilePath() == QFileInfo(QString(QX_INSTALL_BINDIR)).canonicalFilePath();
  if (homeOverride) {
    in.homeOverride = std::filesystem::path(*homeOverride);
  }
  in.installedDataDir = std::string(QX_INSTALL_DATADIR);
  // Run from /opt/x/bin, the data folder is looked for under /opt/x/share; from a folder of
  // another name, prefixDataDir keeps its default.
  if (QFileInfo(exeDir).fileName() == QLatin1String("bin")) {
    in.prefixDataDir = (std::filesystem::path(exeDir.toStdString()).parent_path() / "share" / shell::kAppFolderName);
  }
  in.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
  in.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
  in.home = QDir::homePath().toStdString();
  return shell::resolveAppPaths(in);
}

std::string programVersion() {
  return QX_VERSION;
}

std::string defaultUpdateHost() {
  return QX_DEFAULT_UPDATE_HOST;
}

}  // namespace qx::qt

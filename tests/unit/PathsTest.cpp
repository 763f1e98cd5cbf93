/*
 * Checks how resolveAppPaths turns a PathInputs record into the places for settings, logs,
 * downloads, the temporary configuration and the language file. Each test fills in only the inputs
 * its case depends on and compares the result with expected paths. Where the outcome hangs on a
 * language file being present, the test first writes one into a TempDir.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "shell/AppPaths.h"

using namespace qx::shell;

TEST(AppPaths, BuildTreeKeepsEverythingBesideTheExecutable) {
  PathInputs in;
  in.executableDir = "/src/build/dev/apps/qxconf";
  in.home = "/home/u";
  const auto p = resolveAppPaths(in);
  EXPECT_EQ(p.configIni, "/src/build/dev/apps/qxconf/config.ini");
  EXPECT_EQ(p.logDir, "/src/build/dev/apps/qxconf/Log");
  EXPECT_EQ(p.downloadsDir, "/src/build/dev/apps/qxconf/Downloads");
  EXPECT_EQ(p.tempConfig, "/src/build/dev/apps/qxconf/temp.fcg");
  EXPECT_EQ(p.languageFile, "/src/build/dev/apps/qxconf/lang_qx40.lng");
}

TEST(AppPaths, InstalledUsesXdgFoldersAndTheInstalledLanguageFile) {
  qx::test::TempDir share;
  share.write("lang_qx40.lng", "[Messages]\r\n");
  PathInputs in;
  in.executableDir = "/usr/bin";
  in.installed = true;
  in.installedDataDir = share.path();
  in.home = "/home/u";
  auto p = resolveAppPaths(in);
  EXPECT_EQ(p.configIni, "/home/u/.config/qx-configurator/config.ini");
  EXPECT_EQ(p.logDir, "/home/u/.local/share/qx-configurator/Log");
  EXPECT_EQ(p.languageFile, share / "lang_qx40.lng");

  // Resolving the same inputs again shows that the XDG values replace the folders derived from
  // home: /cfg stands in for /home/u/.config and /data for /home/u/.local/share.
  in.xdgConfigHome = "/cfg";
  in.xdgDataHome = "/data";
  p = resolveAppPaths(in);
  EXPECT_EQ(p.configIni, "/cfg/qx-configurator/config.ini");
  EXPECT_EQ(p.tempConfig, "/data/qx-configurator/temp.fcg");
}

TEST(AppPaths, HomeOptionOverridesBoth) {
  PathInputs in;
  in.executableDir = "/usr/bin";
  in.installed = true;
  // The override wins although installed is true, and it is used as it stands, with no
  // qx-configurator folder appended.
  in.homeOverride = "/work/qx";
  const auto p = resolveAppPaths(in);
  EXPECT_EQ(p.configIni, "/work/qx/config.ini");
  EXPECT_EQ(p.logDir, "/work/qx/Log");
}

TEST(AppPaths, AnInstallationUnpackedElsewhereCountsAsInstalled) {
  qx::test::TempDir root;
  std::filesystem::create_directories(root / "usr/bin");
  std::filesystem::create_directories(root / "usr/share/qx-configurator");
  root.write("usr/share/qx-configurator/lang_qx40.lng", "[Messages]\r\n");
  PathInputs in;
  in.executableDir = root / "usr/bin";
  in.prefixDataDir = root / "usr/share/qx-configurator";
  // This path is meant not to exist, so the language file can come only from prefixDataDir;
  // installed is left at its default.
  in.installedDataDir = "/nonexistent/share/qx-configurator";
  in.xdgConfigHome = "/cfg";
  in.xdgDataHome = "/data";
  auto p = resolveAppPaths(in);
  EXPECT_EQ(p.configIni, "/cfg/qx-configurator/config.ini");
  EXPECT_EQ(p.logDir, "/data/qx-configurator/Log");
  EXPECT_EQ(p.languageFile, root / "usr/share/qx-configurator/lang_qx40.lng");

  // A language file beside the executable makes it an unpacked folder, whatever lies above.
  root.write("usr/bin/lang_qx40.lng", "[Messages]\r\n");
  p = resolveAppPaths(in);
  EXPECT_EQ(p.configIni, root / "usr/bin/config.ini");
  EXPECT_EQ(p.languageFile, root / "usr/bin/lang_qx40.lng");
}

// Whether the session bus can be reached, judged on real files: a bound socket in the
// runtime folder, dbus-launch as an executable file in its folder or along the PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BoundSocket.h"
#include "TempDir.h"
#include "qtplatform/SessionBus.h"

using namespace qx;

namespace {

// Replaces the whole permission set, so the two kinds differ in the execute bit: the executable
// one gets read, write and execute for the owner, the other just read. The name may hold a
// subfolder, which has to exist already.
std::string make(const test::TempDir& dir, const std::string& name, bool executable) {
  const auto path = dir.write(name, "#!/bin/sh\n");
  std::filesystem::permissions(path,
                               executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
  return path.string();
}

}  // namespace

TEST(SessionBus, ReachableOnlyWhereLibdbusWouldFindOrStartOne) {
  test::TempDir dir;
  for (const char* sub : {"run", "run-file", "bin", "bin-plain", "path1", "path2", "empty"}) {
    std::filesystem::create_directories(dir / sub);
  }
  // A real bound socket, kept as a local so that it stays bound while the cases run.
  test::BoundSocket bus(dir / "run" / "bus");
  // An ordinary file under the socket's name, so it is the kind of file that has to turn the case
  // down, not a missing one.
  make(dir, "run-file/bus", true);
  make(dir, "bin/dbus-launch", true);
  make(dir, "bin-plain/dbus-launch", false);
  make(dir, "path2/dbus-launch", true);
  std::filesystem::create_directories(dir / "path1" / "dbus-launch");  // a folder of that name

  const std::string empty = (dir / "empty").string();
  struct Case {
    const char* what;
    qt::SessionBusPlaces places;
    bool reachable;
  };
  // The third member is true in every case, so the table says nothing about the other value.
  const auto places = [&](bool address, const std::string& runtime, const std::string& path,
                          const std::string& launcherDir) {
    return qt::SessionBusPlaces{address, runtime, true, path, launcherDir};
  };
  const std::string run = (dir / "run").string();
  const std::string runFile = (dir / "run-file").string();
  const std::string bin = (dir / "bin").string();
  const std::string binPlain = (dir / "bin-plain").string();
  const std::string path1 = (dir / "path1").string();
  const std::string path2 = (dir / "path2").string();
  // In the case that joins path1 and path2, the first holds just a folder of that name and the
  // second the executable file, so the search has to go on past the first match by name. The last
  // case puts the non-executable file and the folder on one PATH, and neither may count.
  const Case cases[] = {
      {"nothing anywhere", places(false, empty, empty, empty), false},
      {"an address in the environment", places(true, empty, empty, empty), true},
      {"the user's bus socket", places(false, run, empty, empty), true},
      {"a plain file where the socket would be", places(false, runFile, empty, empty), false},
      {"dbus-launch in its own folder", places(false, empty, empty, bin), true},
      {"dbus-launch there but not executable", places(false, empty, empty, binPlain), false},
      {"dbus-launch along the PATH", places(false, empty, path1 + ":" + path2, empty), true},
      {"only a folder named dbus-launch on the PATH", places(false, empty, path1, empty), false},
      {"no runtime folder at all", places(false, "", binPlain + ":" + path1, empty), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qt::sessionBusReachable(c.places), c.reachable) << c.what;
  }
}

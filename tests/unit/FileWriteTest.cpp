// The one writer of saves: what it refuses to replace, and the temporary file it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "BoundSocket.h"
#include "TempDir.h"
#include "base/FileWrite.h"
#include "platform/SaveFile.h"

namespace fs = std::filesystem;
using qx::base::FileSave;

namespace {

using qx::test::BoundSocket;

// The process's file mode mask, set for one test.
class Umask {
 public:
  explicit Umask(::mode_t mask) : m_old(::umask(mask)) {}
  ~Umask() { ::umask(m_old); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  ::mode_t m_old;
};

fs::perms modeOf(const fs::path& p) {
  return fs::status(p).permissions() & fs::perms::mask;
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

// A save never replaces what is not a regular file: a folder, a pipe, a socket, a device,
// or a link to one. It says what stands there, and leaves it and its folder as they were.
TEST(SaveFile, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
  qx::test::TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const BoundSocket socket(dir / "socket");
  fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
  // A device of the test's own (the null device's numbers) where the test may make one;
  // otherwise a link to the system's, which only root could replace.
  if (::mknod((dir / "device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    fs::create_symlink("/dev/null", dir / "device");
  const struct {
    const char* name;
    fs::file_type type;
    const char* kind;
  } cases[] = {
      {"folder", fs::file_type::directory, "a folder"}, {"pipe", fs::file_type::fifo, "a pipe"},
      {"socket", fs::file_type::socket, "a socket"},    {"link-to-pipe", fs::file_type::fifo, "a pipe"},
      {"device", fs::file_type::character, "a device"},
  };
  const std::size_t before = entries(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qx::base::checkSaveTarget(dir / c.name).status, FileSave::Status::NotAFile);
    const FileSave saved = qx::base::saveFileAtomically(dir / c.name, "secret");
    EXPECT_EQ(saved.status, FileSave::Status::NotAFile);
    EXPECT_EQ(saved.kind, c.kind);
    EXPECT_EQ(saved.problem(dir / c.name),
              "'" + (dir / c.name).string() + "' is " + c.kind + ", not a regular file: nothing was written");
    EXPECT_EQ(fs::status(dir / c.name).type(), c.type);
  }
  EXPECT_EQ(entries(dir.path()), before) << "no temporary file was left";
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  dir.write("file", "old");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* free : {"file", "missing", "dangling"})
    EXPECT_EQ(qx::base::checkSaveTarget(dir / free).status, FileSave::Status::Saved) << free;
}

// The temporary file is made new and private: never through a link someone placed at its
// name, and readable by its owner only from its first moment, whatever the mask allows.
TEST(SaveFile, ANewFileIsMadeExclusivelyAndPrivately) {
  qx::test::TempDir dir;
  const Umask permissive(0);
  std::error_code ec;
  {
    auto file = qx::platform::NewFile::create(dir / "new", ec);
    ASSERT_TRUE(file.isOpen()) << ec.message();
    EXPECT_EQ(modeOf(dir / "new"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(file.write("bytes", ec));
    ASSERT_TRUE(file.commit(ec));
  }
  EXPECT_EQ(dir.read("new"), "bytes");

  dir.write("victim", "kept");
  fs::create_symlink(dir / "victim", dir / "placed");
  for (const char* taken : {"new", "placed"}) {
    SCOPED_TRACE(taken);
    const auto file = qx::platform::NewFile::create(dir / taken, ec);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(ec, std::errc::file_exists);
  }
  EXPECT_EQ(dir.read("victim"), "kept");
  EXPECT_EQ(dir.read("new"), "bytes");
}

// The modes a save leaves: a file that stood there keeps its own; a new one gets the mode
// asked for, or the user's default (the mask's) when none is.
TEST(SaveFile, ModesOfNewAndReplacedFiles) {
  qx::test::TempDir dir;
  const Umask usual(022);
  constexpr auto kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  ASSERT_TRUE(qx::base::saveFileAtomically(dir / "plain", "a"));
  EXPECT_EQ(modeOf(dir / "plain"), kPrivate | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(qx::base::saveFileAtomically(dir / "private", "a", kPrivate));
  EXPECT_EQ(modeOf(dir / "private"), kPrivate);
  fs::permissions(dir / "plain", fs::perms::owner_all | fs::perms::group_read);
  ASSERT_TRUE(qx::base::saveFileAtomically(dir / "plain", "b", kPrivate));
  EXPECT_EQ(modeOf(dir / "plain"), fs::perms::owner_all | fs::perms::group_read);
  EXPECT_EQ(dir.read("plain"), "b");
}

TEST(SaveFile, AFolderThatDoesNotExistIsAFailureWithTheSystemsReason) {
  qx::test::TempDir dir;
  const FileSave saved = qx::base::saveFileAtomically(dir / "no" / "such.fcg", "a");
  EXPECT_EQ(saved.status, FileSave::Status::Failed);
  EXPECT_EQ(saved.problem(dir / "no" / "such.fcg"),
            "cannot write '" + (dir / "no" / "such.fcg").string() + "': No such file or directory");
}

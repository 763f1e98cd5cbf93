// The qxsim program as the configurator meets it: a separate process behind a device path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "PortClient.h"
#include "TempDir.h"
#include "base/Crc16.h"
#include "config/FcgFile.h"
#include "sim/FirmwareFile.h"
#include "sim/Modem.h"
#include "sim/StoredImage.h"

// Starts a built qxsim as a child process and checks what comes out of it: reply frames, exit
// status, stderr text and files on disk. Tests that need a live modem start QxsimProcess, wait for
// the symlink asked for with --pty, open it with PortClient and trade one command for one reply
// through ask. Runs that should end by themselves go through runToEnd, apart from one that uses
// the shell. A file the child writes is read back after the child has ended, so the order of
// stopping and reading matters. Without QXSIM_PROGRAM the tests skip themselves.
extern char** environ;

using namespace qx;
using namespace std::chrono_literals;
using qx::sim::Bytes;
using qx::test::PortClient;
using qx::test::Reply;

namespace {

// Runs qxsim with the given options and stops it with SIGTERM at the end.
class QxsimProcess {
 public:
  explicit QxsimProcess(std::vector<std::string> args) {
#ifdef QXSIM_PROGRAM
    args.insert(args.begin(), {QXSIM_PROGRAM, "modem"});
    // argv holds pointers into the strings of args, so args must be complete before this loop and
    // must not change until the spawn has returned.
    std::vector<char*> argv;
    for (auto& a : args) {
      argv.push_back(a.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, QXSIM_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) {
      m_pid = -1;
    }
#else
    (void)args;
#endif
  }
  ~QxsimProcess() {
    stop();
  }
  // The object owns the child's pid. A copy would signal and reap the same pid a second time, when
  // it may already belong to another process.
  QxsimProcess(const QxsimProcess&) = delete;
  QxsimProcess& operator=(const QxsimProcess&) = delete;

  // Tells only that the spawn succeeded and stop() has not been called yet. It does not look at
  // the child, so one that has died by itself still counts as running.
  [[nodiscard]] bool running() const {
    return m_pid > 0;
  }
  // Returns the exit status.
  int stop() {
    // Makes a second call do nothing, so the destructor can follow an explicit stop(). The same
    // test covers a failed spawn, where kill with pid -1 would signal every process the user may
    // signal.
    if (m_pid <= 0) {
      return -1;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    // A child that SIGTERM killed outright gives -1, so a result of 0 shows that qxsim caught the
    // signal and shut down in order.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
};

#ifdef QXSIM_PROGRAM
struct Ended {
  int status = -1;  // -1: it did not end by itself within five seconds
  std::string err;
};

// Runs "qxsim COMMAND ARGS", stderr into errFile, and waits for it to end by itself.
Ended runToEnd(std::vector<std::string> args, const std::filesystem::path& errFile, const char* command = "modem") {
  args.insert(args.begin(), {QXSIM_PROGRAM, command});
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  // O_TRUNC empties the file at each run, so a loop over many cases can use one err.txt without
  // finding the text of the case before.
  posix_spawn_file_actions_addopen(&files, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, QXSIM_PROGRAM, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  Ended ended;
  // A failed spawn leaves status at -1, and so does a death by signal. A test that expects 0, 1 or
  // 2 therefore fails in these cases too, not just on a timeout.
  if (spawned != 0) {
    return ended;
  }
  int status = 0;
  // Looks up to 500 times, 10 ms apart, which makes the five seconds. A result other than 0 ends
  // the loop, and by then the child has been reaped and status is filled in.
  for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // If the loop has reaped the child, this call returns -1 and leaves status as it was, so the
  // exit code is taken in the second branch. A result of 0 means the child still runs; it is
  // killed and then waited for, so that no zombie stays behind.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    ended.status = WEXITSTATUS(status);
  }
  std::ifstream err(errFile);
  ended.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return ended;
}
#endif

// Builds the data of command 33: the block's index, the length 512 with its low byte first (0x00,
// 0x02), then the block itself.
Bytes writeMessage(std::uint8_t index, const config::Block& block) {
  Bytes m{index, 0x00, 0x02};
  m.insert(m.end(), block.begin(), block.end());
  return m;
}

// Sends one command and waits for its reply, up to the five seconds that PortClient::replies
// allows by default. Without a reply the test is marked as failed but goes on with code 0xFF and
// no data, so r[0] is never read from an empty list.
Reply ask(PortClient& port, std::uint8_t code, const Bytes& data) {
  EXPECT_TRUE(port.send(code, data));
  const auto r = port.replies(1);
  EXPECT_EQ(r.size(), 1U) << "no reply to command " << int(code);
  return r.empty() ? Reply{0xFF, {}} : r[0];
}

}  // namespace

TEST(QxsimProgram, AnswersIdentificationStatusLogReadAndWriteFromAnotherProcess) {
#ifndef QXSIM_PROGRAM
  GTEST_SKIP() << "qxsim is not built (QX_BUILD_QT off)";
#endif
  test::TempDir dir;
  const std::string link = (dir / "qx0").string();
  const std::string saved = (dir / "saved.fcg").string();
  QxsimProcess qxsim({"--pty", link, "--seed", "5", "--log-rate", "0", "--password", "77", "--save", saved, "--imei",
                      "861234567890123"});
  ASSERT_TRUE(qxsim.running());
  // The spawn returns before qxsim has made its device, so the test waits for the link, up to five
  // seconds. If it never comes, the isOpen check below reports it.
  for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  PortClient port(link);
  ASSERT_TRUE(port.isOpen()) << "qxsim did not make " << link;

  // Frames with a wrong CRC or a reply marker are never answered.
  link::CommandFrameBuilder builder;
  const auto identify = builder.build(0, {});
  Bytes badCrc(identify.begin(), identify.end());
  // One flipped bit is enough to make the checksum and the content disagree, while the length of
  // the frame stays right.
  badCrc[8] ^= 0x01;
  Bytes replyMarker(10);
  link::encodeReplyFrame(0, {}, replyMarker);
  ASSERT_TRUE(port.sendRaw(badCrc));
  ASSERT_TRUE(port.sendRaw(replyMarker));
  // With nothing to receive, this waits the whole 300 ms. The identification that follows shows
  // that the two rejected frames did not stop the modem from reading a good one.
  EXPECT_TRUE(port.replies(1, 300ms).empty());

  const Reply ident = ask(port, 0, {});
  EXPECT_EQ(ident.code, 0);
  EXPECT_EQ(ident.data, (Bytes{1, 0x23, 0, 0, 10}));

  const Reply status = ask(port, 34, {0});
  ASSERT_EQ(status.data.size(), 3U + 512U);
  EXPECT_EQ(status.data[0], 0);
  // Three bytes come before the 512-byte record and the IMEI starts at offset 2 in it. The string
  // is read up to the first zero byte, so the check also fails if the 15 digits are not followed
  // by one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.data.data() + 3 + 2)), "861234567890123");

  const Reply log = ask(port, 41, {1});
  ASSERT_GE(log.data.size(), 1U);
  // The first byte counts the log bytes after it: a reply with 1 there must be two bytes long.
  EXPECT_EQ(log.data.size(), 1U + log.data[0]);
  EXPECT_EQ(log.data[1], 1) << "the first code is the power-on";

  EXPECT_EQ(ask(port, 32, {0}).data, (Bytes{4, 0})) << "the configuration password is asked for";
  // The password 77 travels as two bytes, 77 and then 0. The same read that was refused with two
  // bytes just before now returns a whole block, so the order of these three commands is the point
  // of the check.
  EXPECT_EQ(ask(port, 37, {77, 0}).data, (Bytes{0}));
  const Reply block1 = ask(port, 32, {0});
  ASSERT_EQ(block1.data.size(), 4U + 512U);
  const Reply block2 = ask(port, 32, {1});
  ASSERT_EQ(block2.data.size(), 4U + 512U);
  config::ConfigImage image;
  // The first four bytes of a read reply are not part of the block, so the copy starts after them.
  // The size checks above make sure that exactly 512 bytes are left to copy.
  std::copy(block1.data.begin() + 4, block1.data.end(), image.block1.begin());
  std::copy(block2.data.begin() + 4, block2.data.end(), image.block2.begin());
  // Blocks are numbered 0 and 1 in the commands but 1 and 2 for their seals, so the block read
  // with index 0 is checked with number 1.
  EXPECT_TRUE(sim::blockIsSealed(image.block1, 1));
  EXPECT_TRUE(sim::blockIsSealed(image.block2, 2));

  image.block1[239] = 'W';  // modem name
  // The seal has to be made after the last change to the block, since it must match the new
  // content when the modem takes the write.
  sim::sealBlock(image.block1, 1);
  EXPECT_EQ(ask(port, 33, writeMessage(0, image.block1)).data, (Bytes{0, 0}));
  EXPECT_EQ(ask(port, 33, writeMessage(1, image.block2)).data, (Bytes{0, 1}));
  // Reads the block from the modem again, where byte 239 of the block stands at 4 + 239 in the
  // reply.
  EXPECT_EQ(ask(port, 32, {0}).data[4 + 239], 'W');

  // stop() waits for the process to end, so the file named by --save can be read below without
  // racing the child that writes it.
  EXPECT_EQ(qxsim.stop(), 0);
  // symlink_status looks at the link itself. A plain exists() follows it and would also say false
  // for a link left behind whose device has gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link goes with the modem";
  std::ifstream in(saved, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  config::ConfigImage kept;
  ASSERT_TRUE(config::loadFcg(file, kept).block1Loaded);
  EXPECT_EQ(kept.block1, image.block1);
}

TEST(QxsimProgram, ConfigurationThatIsAFolderEndsWithAClearError) {
#ifndef QXSIM_PROGRAM
  GTEST_SKIP() << "qxsim is not built (QX_BUILD_QT off)";
#else
  test::TempDir dir;
  std::filesystem::create_directories(dir / "folder.fcg");
  const std::string command = std::string(QXSIM_PROGRAM) + " modem --pty " + (dir / "p").string() + " --config " +
                              (dir / "folder.fcg").string() + " 2>" + (dir / "err.txt").string();
  // std::system waits for the command without a time limit and returns a wait status, which is why
  // the exit code is taken out with the macros below.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "qxsim did not end by itself";
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::ifstream err(dir / "err.txt");
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("is a folder"), std::string::npos) << text;
#endif
}

// A command line qxsim cannot take ends it at once, before any modem appears, with one
// short line saying why.
TEST(QxsimProgram, BadCommandLineEndsAtOnceWithOneLine) {
#ifndef QXSIM_PROGRAM
  GTEST_SKIP() << "qxsim is not built (QX_BUILD_QT off)";
#else
  test::TempDir dir;
  const std::string pty = (dir / "qx0").string();
  // Together with the limit of 400 characters below, this value of 100000 digits shows that a
  // message does not repeat a long argument in full.
  const std::string longText(100000, '7');
  sim::FirmwareRecipe recipe;
  recipe.imageSize = 1000;
  const auto firmware = sim::makeFirmwareFile(recipe);
  const std::string firmwareFile =
      dir.write("fw.bin", std::string_view(reinterpret_cast<const char*>(firmware.data()), firmware.size())).string();
  // Holds the first 1000 bytes of a file of 1512 (a 512-byte header and a 1000-byte image), so its
  // header is whole and promises more than is there.
  const std::string cutFile =
      dir.write("cut.bin", std::string_view(reinterpret_cast<const char*>(firmware.data()), 1000)).string();
  // Each row gives the arguments after "qxsim modem" and a piece of text that stderr must contain.
  // Some rows sit just past a limit: signal 32 where 31 is the highest, or resume offset 1512 in a
  // file of 1512 bytes, whose last byte is at 1511.
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--pty", pty, "--bogus"}, "unknown option '--bogus'"},
      {{"--pty", pty, "-x"}, "unknown option '-x'"},
      {{"--con", "localhost:7"}, "ambiguous option '--con'"},
      {{"--pty"}, "--pty needs a value"},
      {{"--pty", pty, "--seed"}, "--seed needs a value"},
      {{"--pty", pty, "--verbose=yes"}, "--verbose takes no value"},
      {{"--pty", pty, "extra"}, "unexpected argument 'extra'"},
      {{"--pty", pty, "--", "extra"}, "unexpected argument 'extra'"},
      {{"--pty", pty, "--signal", "32"}, "--signal takes a whole number from 0 to 31"},
      {{"--pty", pty, "--seed", "-1"}, "--seed takes a whole number"},
      {{"--pty", pty, "--drop", "1.5"}, "--drop takes a rate from 0 to 1"},
      {{"--pty", pty, "--imei", longText}, "--imei takes 1 to 15 digits"},
      {{"--connect", "localhost"}, "--connect takes HOST:PORT"},
      {{"--pty", pty, "--connect", "localhost:7"}, "either --pty PATH or --connect HOST:PORT"},
      {{"--pty", pty, "--flash-block-time", "60001"}, "--flash-block-time takes a whole number from 0 to 60000"},
      {{"--pty", pty, "--resume-offset", "0"}, "--resume-offset takes a whole number from 1"},
      {{"--pty", pty, "--resume-file", firmwareFile}, "--resume-file needs --resume-offset"},
      {{"--pty", pty, "--resume-offset", "512", "--resume-file", cutFile}, "promises 1512 bytes, it has 1000"},
      {{"--pty", pty, "--resume-offset", "512", "--resume-file", pty}, "--resume-file: "},
      {{"--pty", pty, "--resume-offset", "1512", "--resume-file", firmwareFile}, "is not within --resume-file"},
      {{}, "either --pty PATH or --connect HOST:PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const Ended ended = runToEnd(c.args, dir / "err.txt");
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_NE(ended.err.find(c.said), std::string::npos) << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_LT(ended.err.size(), 400U);
    // Checked without following the link, so even a dangling one counts as a modem that appeared.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pty))) << "a modem appeared";
  }
#endif
}

TEST(QxsimProgram, ResumesACutRemoteUpdateAndRunsTheNewVersion) {
#ifndef QXSIM_PROGRAM
  GTEST_SKIP() << "qxsim is not built (QX_BUILD_QT off)";
#endif
  test::TempDir dir;
  sim::FirmwareRecipe recipe;
  recipe.imageSize = 1300;  // 1812 bytes in all
  recipe.version = 8;
  recipe.build = {2029, 17, 4};
  const auto file = sim::makeFirmwareFile(recipe);
  const auto path = dir.write("fw.bin", std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  const std::string link = (dir / "qx0").string();
  QxsimProcess qxsim({"--pty", link, "--resume-offset", "1024", "--resume-file", path.string(), "--restart-time", "100",
                      "--flash-block-time", "20", "--log-rate", "0"});
  ASSERT_TRUE(qxsim.running());
  for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  PortClient port(link);
  ASSERT_TRUE(port.isOpen()) << "qxsim did not make " << link;

  // Returns the 512-byte status record without the three bytes before it. A reply of another size
  // gives 512 zeros, so the checks that index into the record stay within bounds.
  const auto record = [&port] {
    const Reply r = ask(port, 34, {0});
    return r.data.size() == 3 + 512 ? Bytes(r.data.begin() + 3, r.data.end()) : Bytes(512);
  };
  Bytes r = record();
  EXPECT_EQ(r[34] & 0x20, 0x20) << "a resume is offered";
  // Puts four bytes together, lowest first: 1024 is stored as 0, 4, 0, 0.
  EXPECT_EQ(r[73] | r[74] << 8 | r[75] << 16 | r[76] << 24, 1024);
  // The progress is a whole percentage of the file, header included, rounded down: 102400 / 1812
  // gives 56.
  EXPECT_EQ(r[77], 1024 * 100 / 1812);

  // Offsets count from the start of the file, header included. Two blocks remain: 512 bytes at
  // 1024 and the last 276 at 1536.
  for (std::size_t at = 1024; at < file.size(); at += 512) {
    const std::size_t n = std::min<std::size_t>(512, file.size() - at);
    // Offset and length go low byte first: 1536 is 0, 6, 0, 0 and 276 is 0x14, 0x01. The upper two
    // offset bytes are fixed at 0, which holds only while the file stays below 64 KiB.
    Bytes block{static_cast<std::uint8_t>(at & 0xFF), static_cast<std::uint8_t>(at >> 8), 0, 0,
                static_cast<std::uint8_t>(n & 0xFF),  static_cast<std::uint8_t>(n >> 8)};
    block.insert(block.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + n));
    EXPECT_EQ(ask(port, 209, block).data, Bytes{0}) << "block at " << at;
  }
  // The modem restarts after the last block and may miss commands meanwhile, so identification is
  // asked again, up to 50 times with 100 ms for each answer.
  bool back = false;
  for (int i = 0; i < 50 && !back; ++i) {
    port.send(0);
    back = port.replies(1, 100ms).size() == 1;
  }
  ASSERT_TRUE(back) << "the modem did not come back from its update";
  r = record();
  EXPECT_EQ(r[18], 8);
  // The build's first two parts take two bytes each, low byte first, so 2029 is 0xED, 0x07; the
  // third part takes one.
  EXPECT_EQ(r[20] | r[21] << 8, 2029);
  EXPECT_EQ(r[22] | r[23] << 8, 17);
  EXPECT_EQ(r[24], 4);
  EXPECT_EQ(r[34] & 0x20, 0) << "nothing left to resume";
}

TEST(QxsimFirmware, WritesAFileThatParsesBack) {
#ifndef QXSIM_PROGRAM
  GTEST_SKIP() << "qxsim is not built (QX_BUILD_QT off)";
#else
  test::TempDir dir;
  // Runs "qxsim firmware" with its output in the test's folder, expects status 0 and returns the
  // bytes of the file it wrote.
  const auto run = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args{"-o", (dir / name).string()};
    args.insert(args.end(), more.begin(), more.end());
    const Ended ended = runToEnd(args, dir / "err.txt", "firmware");
    EXPECT_EQ(ended.status, 0) << ended.err;
    const std::string text = dir.read(name);
    return Bytes(text.begin(), text.end());
  };
  const Bytes file =
      run("a.bin", {"--size", "3000", "--version", "6", "--build", "2027.12.3", "--type", "11", "--seed", "4"});
  ASSERT_EQ(file.size(), 3512U);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZKFW");
  EXPECT_EQ(sim::firmwareFileProblem(file), "");
  const auto h = sim::parseFirmwareHeader(file);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->hardwareType, 11);
  EXPECT_EQ(h->version, 6);
  EXPECT_EQ(h->imageSize, 3000U);
  // The header's CRC covers the image alone, so the 512 header bytes are left out of the sum.
  EXPECT_EQ(h->imageCrc, sim::crc32(std::span(file).subspan(512)));
  EXPECT_EQ(h->build, (std::array<std::uint16_t, 3>{2027, 12, 3}));

  EXPECT_EQ(run("b.bin", {"--size", "3000", "--version", "6", "--build", "2027.12.3", "--type", "11", "--seed", "4"}),
            file)
      << "the same seed, the same file";
  EXPECT_NE(run("c.bin", {"--size", "3000"}), run("d.bin", {"--size", "3000"})) << "without a seed, a new image";

  const Bytes defaults = run("e.bin", {"--size", "600", "--pattern"});
  const auto d = sim::parseFirmwareHeader(defaults);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->hardwareType, 10);
  EXPECT_EQ(d->version, 5);
  EXPECT_EQ(d->build, (std::array<std::uint16_t, 3>{2026, 1, 1}));
  // Image byte 258 is read, one full period of 251 plus 7. A pattern that merely repeated the low
  // byte of the position would have 2 here.
  EXPECT_EQ(defaults[512 + 251 + 7], 7) << "the pattern";
#endif
}

// Arguments it cannot take end it with one line and status 2; a file it cannot write, with
// status 1. Either way nothing is left where the file was to go.
TEST(QxsimFirmware, BadArgumentsAndUnwritableFilesLeaveNothingBehind) {
#ifndef QXSIM_PROGRAM
  GTEST_SKIP() << "qxsim is not built (QX_BUILD_QT off)";
#else
  test::TempDir dir;
  const std::string out = (dir / "out.bin").string();
  // The --build rows go one past the largest value of each part: 65535 for the first two and 255
  // for the third. The row with a lone -o shows that a message names the long form of a short
  // option.
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--size", "10"}, "-o FILE"},
      {{"-o", out}, "--size N"},
      {{"-o"}, "--output needs a value"},
      {{"-o", out, "--size", "ten"}, "--size takes a whole number from 0 to 16777216, not 'ten'"},
      {{"-o", out, "--size", "16777217"}, "--size takes a whole number from 0 to 16777216"},
      {{"-o", out, "--size", "-1"}, "--size takes a whole number"},
      {{"-o", out, "--size", "10", "--build", "2026.1"}, "--build takes A.B.C"},
      {{"-o", out, "--size", "10", "--build", "65536.1.1"}, "--build takes A.B.C"},
      {{"-o", out, "--size", "10", "--build", "1.65536.1"}, "--build takes A.B.C"},
      {{"-o", out, "--size", "10", "--build", "1.1.256"}, "--build takes A.B.C"},
      {{"-o", out, "--size", "10", "--build", "1.1.1.1"}, "--build takes A.B.C"},
      {{"-o", out, "--size", "10", "--version", "256"}, "--version takes a whole number from 0 to 255"},
      {{"-o", out, "--size", "10", "--type", "x"}, "--type takes a whole number from 0 to 255"},
      {{"-o", out, "--size", "10", "--pty", "p"}, "unknown option '--pty' (see 'qxsim firmware --help')"},
      {{"-o", out, "--size", "10", "--pattern=1"}, "--pattern takes no value"},
      {{"-o", out, "--size", "10", "more"}, "unexpected argument 'more'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const Ended ended = runToEnd(c.args, dir / "err.txt", "firmware");
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_NE(ended.err.find(c.said), std::string::npos) << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  const auto folder = dir / "folder.bin";
  // The folder is given something inside, so a later look can tell whether the failed write
  // removed or replaced it.
  std::filesystem::create_directories(folder / "inside");
  // Each says why: the system's "No such file or directory" about a temporary file is no
  // answer to a folder that is not there.
  const std::pair<std::filesystem::path, std::string> unwritable[] = {
      {folder, "it is a folder, not a regular file"},
      {dir / "missing" / "out.bin", "the folder '" + (dir / "missing").string() + "' does not exist"},
  };
  for (const auto& [target, why] : unwritable) {
    SCOPED_TRACE(target.string());
    const Ended ended = runToEnd({"-o", target.string(), "--size", "100"}, dir / "err.txt", "firmware");
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("cannot write '" + target.string() + "': " + why), std::string::npos) << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside")) << "the folder is untouched";
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no set order, so the names are sorted before they
  // are compared. err.txt is there because runToEnd made it.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "folder.bin"})) << "no temporary file is left";
#endif
}

TEST(QxsimServices, BadCommandLineEndsAtOnceWithOneLine) {
#ifndef QXSIM_PROGRAM
  GTEST_SKIP() << "qxsim is not built (QX_BUILD_QT off)";
#else
  test::TempDir dir;
  const std::string files = dir.path().string();
  const std::string store = (dir / "store").string();
  // A regular file stands in for a folder in two rows: as --files, and as --store, where a folder
  // cannot be made because the name is taken.
  const std::string notAFolder = dir.write("file", "x").string();
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{}, "--files DIR --store DIR"},
      {{"--files", files}, "--files DIR --store DIR"},
      {{"--files", notAFolder, "--store", store}, "is not a folder"},
      {{"--files", files, "--store", notAFolder}, "is not a folder and cannot be made"},
      {{"--files", files, "--store", store, "--update-port", "65536"}, "--update-port takes a whole number"},
      {{"--files", files, "--store", store, "--slow-bytes-per-second", "0"}, "--slow-bytes-per-second takes"},
      {{"--files", files, "--store", store, "--silent=yes"}, "--silent takes no value"},
      {{"--files", files, "--store", store, "--bogus"}, "unknown option '--bogus'"},
      {{"--files", files, "--store", store, "extra"}, "unexpected argument 'extra'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    // If a bad command line were accepted, the services would keep running until runToEnd kills
    // them after five seconds, and the status would be -1 instead of 2.
    const Ended ended = runToEnd(c.args, dir / "err.txt", "services");
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_NE(ended.err.find(c.said), std::string::npos) << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
  }
#endif
}

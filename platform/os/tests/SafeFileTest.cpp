/*
 * Exercises the file functions against real files, FIFOs, sockets, links and devices. Most tests
 * make a target in a TempDir, call one function, then look at three things: the error text, the
 * target's contents or mode, and the folder listing, which would show a temporary file left
 * behind. The small helpers before the first test do this setup and inspection. One test also
 * changes the process-wide file size limit and a signal handler, and puts both back before it
 * checks results.
 */
#include "os/SafeFile.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "TempDir.h"

namespace {

using VELMOR::OS::openRegularFile;
using VELMOR::OS::readRegularFile;
using VELMOR::OS::readRegularFileTail;
using VELMOR::OS::writeFileSafely;
using VELMOR::TEST::TempDir;
namespace fs = std::filesystem;

// The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
// file closed before chmod. chmod sets exactly `mode`, whatever the umask is.
void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

std::string contents(const std::string& path) { return VELMOR::TEST::readFile(path); }

// A set makes the comparison independent of the order in which the folder is listed. Hidden names
// are included, which matters because the temporary files start with a dot.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Gives the whole st_mode, file type included: callers mask it with 07777 for the permissions or
// pass it to S_ISFIFO. A link is reported as itself, not as its target.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A character device to aim at: a private copy of /dev/full when this process may
// make device nodes (so that a wrong answer cannot replace the system's), else
// /dev/full itself, whose folder an unprivileged process cannot write.
std::string fullDevice(const TempDir& dir) {
  const std::string own = dir.file("full");
  if (::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return own;
  return "/dev/full";
}

std::string boundSocket(const TempDir& dir) {
  const std::string path = dir.file("sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  // bind is what creates the socket file; nothing has to listen on it for the type check to see a
  // socket.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // the socket file stays
  return path;
}

// Each case runs the same steps on a different kind of target. Reads follow links and writes do
// not, so a link to a regular file can be read but not written, and a link to a FIFO fails both
// ways with different reasons.
TEST(SafeFile, TargetsThatAreNoRegularFileAreRefusedForReadAndWrite) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    const char* readError;   // part of the read's error; nullptr: the read succeeds
    const char* writeError;  // part of the write's error
  };
  const Case cases[] = {
      {"character device", fullDevice, "it is a character device", "it is a character device"},
      {"zero device", [](const TempDir&) { return std::string("/dev/zero"); }, "it is a character device",
       "it is a character device"},
      {"FIFO without a writer",
       [](const TempDir& d) {
         ::mkfifo(d.file("fifo").c_str(), 0600);
         return d.file("fifo");
       },
       "it is a FIFO", "it is a FIFO"},
      {"socket", boundSocket, "it is a socket", "it is a socket"},
      {"directory",
       [](const TempDir& d) {
         fs::create_directory(d.file("sub"));
         return d.file("sub");
       },
       "it is a directory", "it is a directory"},
      {"link to a regular file",
       [](const TempDir& d) {
         put(d.file("real.gp"), "old");
         fs::create_symlink(d.file("real.gp"), d.file("link.gp"));
         return d.file("link.gp");
       },
       nullptr, "it is a symbolic link"},
      {"link to a FIFO",
       [](const TempDir& d) {
         ::mkfifo(d.file("fifo2").c_str(), 0600);
         fs::create_symlink(d.file("fifo2"), d.file("link-fifo"));
         return d.file("link-fifo");
       },
       "it is a FIFO", "it is a symbolic link"},
      {"dangling link",
       [](const TempDir& d) {
         fs::create_symlink(d.file("nowhere"), d.file("dangling"));
         return d.file("dangling");
       },
       "No such file or directory", "it is a symbolic link"},
      {"file above the limit, told by its size",
       [](const TempDir& d) {
         // Sparse: its size is above the limit without the bytes on disk.
         const int fd = ::open(d.file("huge.gp").c_str(), O_WRONLY | O_CREAT, 0600);
         // One byte above the limit, 268435457, is the smallest size that must be refused. The
         // case has no write error because such a file may be replaced, so the write half is
         // skipped for it.
         EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(VELMOR::OS::kMaxWholeFileBytes + 1)), 0);
         ::close(fd);
         return d.file("huge.gp");
       },
       "larger than the limit of 268435456 bytes", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.make(dir);
    const auto before = entries(dir.path());
    struct stat was {};
    // lstat records the link's own inode, so replacing a link by a file would show up below even
    // if the link's target were unchanged.
    ASSERT_EQ(::lstat(path.c_str(), &was), 0);

    // Starts filled so that the check for an empty string proves that a refused read clears what
    // the caller passed in.
    std::string out = "stale";
    const auto read = readRegularFile(path, &out);
    if (c.readError) {
      ASSERT_TRUE(read.has_value());
      EXPECT_NE(read->find(c.readError), std::string::npos) << *read;
      EXPECT_EQ(read->rfind("failed to ", 0), 0u) << *read;
      EXPECT_TRUE(out.empty());
    } else {
      EXPECT_FALSE(read.has_value()) << *read;
    }

    if (c.writeError) {
      // Append and replace take separate paths inside writeFileSafely, and both have to refuse the
      // target.
      for (bool append : {false, true}) {
        const auto written = writeFileSafely(path, "new", {.append = append});
        ASSERT_TRUE(written.has_value()) << "append " << append;
        EXPECT_NE(written->find(c.writeError), std::string::npos) << *written;
        std::string error;
        // O_TRUNC would empty a file during open itself, so the refusal has to come before the
        // open.
        EXPECT_EQ(openRegularFile(path, O_WRONLY | O_TRUNC, &error), -1);
        EXPECT_NE(error.find(c.writeError), std::string::npos) << error;
      }
      // Nothing was replaced and no temporary file was left.
      struct stat now {};
      ASSERT_EQ(::lstat(path.c_str(), &now), 0);
      EXPECT_EQ(now.st_mode, was.st_mode);
      // A rename over the target would give the name a new inode even if type and mode came out
      // the same.
      EXPECT_EQ(now.st_ino, was.st_ino);
      EXPECT_EQ(entries(dir.path()), before);
      // Only the link case makes real.gp; its old text shows that nothing was written through the
      // link.
      if (fs::exists(dir.file("real.gp"))) {
        EXPECT_EQ(contents(dir.file("real.gp")), "old");
      }
    }
  }
}

TEST(SafeFile, ReadsRegularFilesWholeAndWithinTheLimit) {
  TempDir dir;
  // 100000 bytes do not fit the reader's 65536-byte buffer, so at least two reads must be joined
  // in order. The pattern covers every byte value, zero included, which would expose text handling
  // or a stop at NUL.
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  put(dir.file("score.gp"), bytes);
  std::string out;
  EXPECT_FALSE(readRegularFile(dir.file("score.gp"), &out).has_value());
  EXPECT_EQ(out, bytes);

  // A file that tells size 0 is read to its end, and its end is bounded as well.
  EXPECT_FALSE(readRegularFile("/proc/self/status", &out).has_value());
  EXPECT_NE(out.find("Name:"), std::string::npos);
  // The reported size of 0 passes both size checks, so only the count kept in the read loop can
  // enforce the 16 bytes.
  const auto bounded = readRegularFile("/proc/self/status", &out, 16);
  ASSERT_TRUE(bounded.has_value());
  EXPECT_NE(bounded->find("larger than the limit of 16 bytes"), std::string::npos);

  const auto missing = readRegularFile(dir.file("missing.gp"), &out);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, "failed to open file " + dir.file("missing.gp") + ": No such file or directory");
}

TEST(SafeFile, ReplaceKeepsTheModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.file("song.gp");
  put(target, "old contents", 0640);
  ASSERT_FALSE(writeFileSafely(target, "new contents").has_value());
  EXPECT_EQ(contents(target), "new contents");
  // The temporary file starts as 0600, so 0640 can only come from copying the old file's mode.
  EXPECT_EQ(modeOf(target) & 07777, 0640u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"song.gp"});

  // A new file is private; without create a missing file stays missing.
  ASSERT_FALSE(writeFileSafely(dir.file("new.gp"), "x").has_value());
  EXPECT_EQ(modeOf(dir.file("new.gp")) & 07777, 0600u);
  const auto refused = writeFileSafely(dir.file("absent.gp"), "x", {.create = false});
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("absent.gp")));

  // A name at the length limit still gets its temporary file.
  const std::string longName = dir.file(std::string(250, 'n') + ".gp");
  EXPECT_FALSE(writeFileSafely(longName, "long").has_value());
  EXPECT_EQ(contents(longName), "long");
  // The three are song.gp, new.gp and the long name; a leftover temporary file would make a
  // fourth.
  EXPECT_EQ(entries(dir.path()).size(), 3u);
}

TEST(SafeFile, AppendAddsToTheFileAndCreatesItPrivate) {
  TempDir dir;
  const std::string log = dir.file("frontend.jsonl");
  ASSERT_FALSE(writeFileSafely(log, "one\n", {.append = true}).has_value());
  // The second append finds the file that the first one created, so both the creating and the
  // extending case are covered.
  ASSERT_FALSE(writeFileSafely(log, "two\n", {.append = true}).has_value());
  EXPECT_EQ(contents(log), "one\ntwo\n");
  EXPECT_EQ(modeOf(log) & 07777, 0600u);
  EXPECT_TRUE(writeFileSafely(dir.file("none.jsonl"), "x", {.append = true, .create = false}).has_value());
}

// A write that fails halfway (the file size limit cuts it off) leaves the old file
// whole and removes its temporary file.
TEST(SafeFile, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string target = dir.file("song.gp");
  const std::string old(300000, 'o');
  put(target, old, 0644);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default when a write goes past the limit. Ignored, it lets write
  // fail with EFBIG, which the function can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so an unprivileged process can raise it again. At 1 MiB it
  // lies above the 300000 bytes of the old file and below the 4 MiB to be written, so the write
  // stops partway.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failed = writeFileSafely(target, std::string(4 << 20, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  ASSERT_TRUE(failed.has_value());
  // The message names the target, not the temporary file, and keeps the write's own errno although
  // an unlink follows it.
  EXPECT_EQ(*failed, "failed to write file " + target + ": File too large");
  EXPECT_EQ(contents(target), old);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"song.gp"});
}

// The PDF path: a temporary file written by someone else is put in place only when
// the target is still a regular file or missing.
TEST(SafeFile, ReplaceWithTempChecksTheTargetAgain) {
  TempDir dir;
  const std::string target = dir.file("score.pdf");
  // 0604 differs from the 0600 of a temporary file and from the 0644 that put uses by default, so
  // finding it later proves that the mode was carried over.
  put(target, "old pdf", 0604);
  std::string error;
  std::string temp = VELMOR::OS::createTempBeside(target, &error);
  ASSERT_FALSE(temp.empty()) << error;
  EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir.path()));
  // The hidden name is a dot, the target's name and then the suffix, hence ".score.pdf." at
  // position 0.
  EXPECT_EQ(fs::path(temp).filename().string().rfind(".score.pdf.", 0), 0u);
  EXPECT_EQ(modeOf(temp) & 07777, 0600u);
  put(temp, "new pdf", 0600);
  ASSERT_FALSE(VELMOR::OS::replaceWithTemp(temp, target).has_value());
  EXPECT_EQ(contents(target), "new pdf");
  EXPECT_EQ(modeOf(target) & 07777, 0604u);

  // The target became a FIFO while the print ran.
  temp = VELMOR::OS::createTempBeside(target, &error);
  fs::remove(target);
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  // The type check refuses the FIFO before the rename, which would otherwise have replaced it. The
  // failure path removes `temp`, so the listing below holds the FIFO alone.
  const auto refused = VELMOR::OS::replaceWithTemp(temp, target);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("it is a FIFO"), std::string::npos);
  EXPECT_TRUE(S_ISFIFO(modeOf(target)));
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"score.pdf"});

  // The temporary file must lie in the target's own folder, so a missing folder is an error and no
  // other place is tried.
  EXPECT_TRUE(VELMOR::OS::createTempBeside(dir.file("missing/score.pdf"), &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(SafeFile, OpenForAHandleTakesRegularFilesOnly) {
  TempDir dir;
  put(dir.file("a.txt"), "abc");
  std::string error;
  int fd = openRegularFile(dir.file("a.txt"), O_RDONLY, &error);
  ASSERT_GE(fd, 0) << error;
  // The file is opened with O_NONBLOCK so that the open cannot hang; the flag must be gone before
  // the caller gets the descriptor.
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
  // O_EXCL fails on an existing file, so success also shows that the checks before the open did
  // not create it.
  fd = openRegularFile(dir.file("b.txt"), O_WRONLY | O_CREAT | O_EXCL, &error);
  ASSERT_GE(fd, 0) << error;
  ::close(fd);
  EXPECT_EQ(modeOf(dir.file("b.txt")) & 07777, 0600u);
  // Reading a FIFO through a handle is refused at once, not left waiting for a writer.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(openRegularFile(dir.file("fifo"), O_RDONLY, &error), -1);
  EXPECT_NE(error.find("it is a FIFO"), std::string::npos) << error;
}

}  // namespace

namespace {

// The sizes lie just below, at and just above the file's 1000 bytes, where an error of one in the
// start offset would show. For 999 the window starts at 1000 - 999 = 1; for 0 it starts at the
// end, and nothing is read.
TEST(ReadTail, GivesTheLastBytesOrTheWholeFile) {
  TempDir dir;
  std::string body;
  // The loop stops after "277\n" with 1002 bytes, and the resize cuts that to exactly 1000.
  // Counting numbers make a shifted window differ from the expected text.
  for (int i = 0; body.size() < 1000; ++i) body += std::to_string(i) + "\n";
  body.resize(1000);
  const std::string path = dir.file("engine.jsonl");
  put(path, body);
  struct Case {
    std::uint64_t maxBytes;
    std::string expected;
  };
  const Case cases[] = {
      {999, body.substr(1)},  // below the size: the newest bytes only
      {1000, body},           // at the size
      {1001, body},           // above it
      {0, ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    const auto error = readRegularFileTail(path, c.maxBytes, &out);
    EXPECT_FALSE(error.has_value()) << c.maxBytes << ": " << *error;
    EXPECT_EQ(out, c.expected) << c.maxBytes;
  }
}

TEST(ReadTail, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The missing file fails at stat, while the folder and the FIFO fail the type check. The FIFO
  // has no writer, so a blocking open would hang the test here.
  for (const std::string& path : {dir.file("missing.log"), dir.path(), fifo}) {
    std::string out = "stale";
    const auto error = readRegularFileTail(path, 10, &out);
    ASSERT_TRUE(error.has_value()) << path;
    EXPECT_EQ(error->rfind("failed to ", 0), 0u) << *error;
    EXPECT_TRUE(out.empty()) << path;
  }
}

}  // namespace

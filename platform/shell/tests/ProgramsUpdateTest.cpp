// Finishing an update on a relaunch, with real processes: small programs' folders whose `velmor`
// is a script that does what a new release might (come up, end, hang, not start at all), and an
// old `velmor` that notes it was started again. The finisher runs in a child of the test, as it
// replaces its process with the old velmor on a roll-back.
#include "shell/ProgramsUpdate.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using VELMOR::SHELL::ProgramsUpdate;
using VELMOR::TEST::readFile;
namespace fs = std::filesystem;

namespace {

void writeProgram(const std::string& folder, const std::string& text, mode_t mode = 0755) {
  fs::create_directories(folder);
  std::ofstream(folder + "/velmor", std::ios::binary) << text;
  ::chmod((folder + "/velmor").c_str(), mode);
  std::ofstream(folder + "/release") << fs::path(folder).filename().string();
}

// Runs the finisher in a child and waits for it (or the old velmor it became) to end.
int finishInChild(const ProgramsUpdate& update, std::chrono::milliseconds upWithin) {
  const pid_t pid = ::fork();
  if (pid == 0) VELMOR::SHELL::finishUpdate(update, upWithin);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool waitForFile(const std::string& path) {
  for (int i = 0; i < 6000 && !fs::exists(path); ++i) ::usleep(10000);
  return fs::exists(path);
}

struct Case {
  const char* name;
  std::string newVelmor;  // the new release's velmor
  mode_t mode;
  bool comesUp;
  const char* reason;  // part of the written reason on a roll-back
  std::chrono::milliseconds upWithin;
};

TEST(ProgramsUpdate, ComesUpOrIsRolledBack) {
  const auto generous = std::chrono::minutes(2);
  const Case cases[] = {
      {"comes up",
       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$MARKS/new-args\"\n"
       "[ \"$VELMOR_UPDATE_REPORT_FD\" = 3 ] && printf 'up\\n' >&3\n",
       0755, true, "", generous},
      {"ends first", "#!/bin/sh\nexit 3\n", 0755, false, "ended before its window came up (exit code 3)", generous},
      {"crashes", "#!/bin/sh\nkill -SEGV $$\n", 0755, false, "(signal 11)", generous},
      {"damaged",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0garbage",
                   18),
       0755, false, "velmor 0.2.0", generous},
      {"says something else", "#!/bin/sh\nprintf 'down\\n' >&3\n", 0755, false, "unknown report", generous},
      // Hangs without a word: the bounded wait ends it (the ceiling is the point here).
      {"hangs", "#!/bin/sh\nexec sleep 600\n", 0755, false, "did not come up within 1 s", std::chrono::seconds(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VELMOR::TEST::TempDir dir;
    const std::string programs = dir.file("bin");
    const std::string staged = dir.file(".bin.update-0.2.0");
    const std::string marks = dir.file("marks");
    fs::create_directories(marks);
    ::setenv("MARKS", marks.c_str(), 1);
    ::setenv(VELMOR::SHELL::kUpdateReportFdVar, "9", 1);  // a stale entry is not passed on
    writeProgram(programs,
                 "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo \"fd=${VELMOR_UPDATE_REPORT_FD-unset}\"; } > "
                 "\"$MARKS/old-started\"\n");
    writeProgram(staged, c.newVelmor, c.mode);
    const ProgramsUpdate update{programs, staged, "0.2.0", dir.file("outcome.json"), {"song.gp", "--x y"}};

    EXPECT_EQ(finishInChild(update, c.upWithin), 0);
    EXPECT_FALSE(fs::exists(staged)) << "the folder left over is removed";
    if (c.comesUp) {
      EXPECT_EQ(readFile(programs + "/release"), ".bin.update-0.2.0");
      ASSERT_TRUE(waitForFile(marks + "/new-args"));
      EXPECT_EQ(readFile(marks + "/new-args"), "song.gp\n--x y\n");
      EXPECT_FALSE(fs::exists(marks + "/old-started"));
      EXPECT_FALSE(fs::exists(update.outcomeFile));
    } else {
      EXPECT_EQ(readFile(programs + "/release"), "bin") << "the old programs are back";
      EXPECT_EQ(readFile(marks + "/old-started"), "song.gp\n--x y\nfd=unset\n") << "the old velmor runs again";
      const auto outcome = nlohmann::json::parse(readFile(update.outcomeFile));
      EXPECT_EQ(outcome["version"], "0.2.0");
      EXPECT_NE(outcome["reason"].get<std::string>().find(c.reason), std::string::npos) << outcome.dump();
      struct stat st {};
      ASSERT_EQ(::stat(update.outcomeFile.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
  ::unsetenv("MARKS");
  ::unsetenv(VELMOR::SHELL::kUpdateReportFdVar);
}

TEST(ProgramsUpdate, CommandLineRoundTrip) {
  const ProgramsUpdate update{"/p/bin", "/p/.bin.update-1.0.0", "1.0.0", "/l/update-outcome.json", {"--", "a b"}};
  std::vector<std::string> args = VELMOR::SHELL::finishUpdateArguments(update);
  args.insert(args.begin(), "velmor");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const auto parsed = VELMOR::SHELL::parseFinishUpdate(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->programs, update.programs);
  EXPECT_EQ(parsed->staged, update.staged);
  EXPECT_EQ(parsed->version, update.version);
  EXPECT_EQ(parsed->outcomeFile, update.outcomeFile);
  EXPECT_EQ(parsed->args, update.args);
  char velmor[] = "velmor", song[] = "song.gp";
  char* plain[] = {velmor, song};
  EXPECT_FALSE(VELMOR::SHELL::parseFinishUpdate(2, plain).has_value());
}

}  // namespace

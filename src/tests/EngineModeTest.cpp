/*
 * Checks how the engine mode is resolved from an environment variable and an override file, and
 * what is logged on the way. Each table row sets up both inputs, calls compute_engine_mode and
 * compares the mode, the source text and the log lines that this row added. The rows share one
 * folder and one log, so their order matters to the line counting.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "logs/DesktopLog.h"
#include "engine/EngineMode.h"

using namespace velmor;

// Each row: the variable (null = unset), the override file's text (null = no
// file), the mode and source expected, and the start-up log lines expected.
TEST(EngineMode, ResolutionTable) {
  struct Row {
    const char* env;
    const char* file;
    const char* mode;
    const char* source;  // "{path}" stands for the file's path
    std::vector<std::string> logged;
  };
  // The rows show that a recognised variable beats the file, that case and surrounding white space
  // do not matter, and that the source quotes the variable untrimmed. An unrecognised value, the
  // empty string included, is logged and the next source is tried.
  const Row rows[] = {
      {nullptr, nullptr, "auto", "default (no VELMOR_ENGINE_MODE, no {path})", {}},
      {"force", nullptr, "force", "env VELMOR_ENGINE_MODE=force", {}},
      {" OFF\n", "force", "off", "env VELMOR_ENGINE_MODE= OFF\n", {}},
      {nullptr, "  Force \n", "force", "file {path}", {}},
      {"loud", "off", "off", "file {path}",
       {"engine mode: ignoring unrecognised VELMOR_ENGINE_MODE=\"loud\" (expected off|auto|force)"}},
      {"", "maybe", "auto", "default (no VELMOR_ENGINE_MODE, no {path})",
       {"engine mode: ignoring unrecognised VELMOR_ENGINE_MODE=\"\" (expected off|auto|force)",
        "engine mode: ignoring unrecognised contents of {path} (expected off|auto|force)"}},
  };
  VELMOR::TEST::TempDir dir;
  const std::string logs = dir.path() + "/app/logs";
  init_log_dir(logs);
  // compute_engine_mode is given only the log folder, so the override file has to sit beside that
  // folder.
  const std::string path = dir.path() + "/app/engine-mode.txt";
  auto fill = [&](std::string text) {
    for (auto at = text.find("{path}"); at != std::string::npos; at = text.find("{path}")) text.replace(at, 6, path);
    return text;
  };
  std::size_t seenLines = 0;
  for (const auto& row : rows) {
    if (row.env) {
      ::setenv("VELMOR_ENGINE_MODE", row.env, 1);
    } else {
      ::unsetenv("VELMOR_ENGINE_MODE");
    }
    // Clears the previous row's file, which a row without one would otherwise pick up.
    std::remove(path.c_str());
    if (row.file) std::ofstream(path) << row.file;
    const EngineMode got = compute_engine_mode(logs);
    EXPECT_EQ(got.mode, row.mode) << (row.env ? row.env : "-") << " / " << (row.file ? row.file : "-");
    EXPECT_EQ(got.source, fill(row.source));

    std::istringstream in(VELMOR::TEST::readFile(logs + "/init.log"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("] ") + 2));
    std::vector<std::string> fresh(lines.begin() + static_cast<long>(seenLines), lines.end());
    seenLines = lines.size();
    std::vector<std::string> expected;
    for (const auto& l : row.logged) expected.push_back(fill(l));
    EXPECT_EQ(fresh, expected);
  }
  ::unsetenv("VELMOR_ENGINE_MODE");
}

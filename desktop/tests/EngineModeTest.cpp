/*
 * Checks how the engine mode and the articulations switch are settled from an environment
 * variable, an override file or a built-in default, and which warnings reach the log on the way.
 * One table drives both resolvers: each row sets up the variable and the file afresh, calls the
 * resolver, then compares the mode, the source text and the log lines added by that call. The rows
 * share one temporary folder and one growing log, so a running count of lines already read ties
 * each warning to its row. A second test fixes where the override files are looked for.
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
    const char* variable;
    const char* env;
    const char* file;
    const char* mode;
    const char* source;  // "{path}" stands for the file's path
    std::vector<std::string> logged;
  };
  // A recognised variable beats the file: " OFF\n" wins over "force". An unrecognised one is
  // logged and the file is tried next, so "loud" with a file saying "off" gives off. Matching
  // ignores case and outer white space, but the source text repeats the variable exactly as it was
  // set, blanks and newline included.
  const Row rows[] = {
      {"VELMOR_ENGINE_MODE", nullptr, nullptr, "auto", "default (no VELMOR_ENGINE_MODE, no {path})", {}},
      {"VELMOR_ENGINE_MODE", "force", nullptr, "force", "env VELMOR_ENGINE_MODE=force", {}},
      {"VELMOR_ENGINE_MODE", " OFF\n", "force", "off", "env VELMOR_ENGINE_MODE= OFF\n", {}},
      {"VELMOR_ENGINE_MODE", "  Force\n", nullptr, "force", "env VELMOR_ENGINE_MODE=  Force\n", {}},
      {"VELMOR_ENGINE_MODE", nullptr, "  Force \n", "force", "file {path}", {}},
      {"VELMOR_ENGINE_MODE", nullptr, "OFF\r\n", "off", "file {path}", {}},
      {"VELMOR_ENGINE_MODE", nullptr, "\u3000auto\u00a0", "auto", "file {path}", {}},
      // A byte-order mark is no white space.
      {"VELMOR_ENGINE_MODE",
       nullptr,
       "\xEF\xBB\xBF"
       "force",
       "auto",
       "default (no VELMOR_ENGINE_MODE, no {path})",
       {"engine mode: ignoring unrecognised contents of {path} (expected off|auto|force)"}},
      // Not UTF-8: as if there were no file.
      {"VELMOR_ENGINE_MODE", nullptr, "force\xff", "auto", "default (no VELMOR_ENGINE_MODE, no {path})", {}},
      {"VELMOR_ENGINE_MODE",
       "fa\"st\t",
       nullptr,
       "auto",
       "default (no VELMOR_ENGINE_MODE, no {path})",
       {"engine mode: ignoring unrecognised VELMOR_ENGINE_MODE=\"fa\\\"st\\t\" (expected off|auto|force)"}},
      // Bytes that are no UTF-8 are shown as U+FFFD, so the source fits a JSON reply.
      {"VELMOR_ENGINE_MODE",
       "\xff",
       nullptr,
       "auto",
       "default (no VELMOR_ENGINE_MODE, no {path})",
       {"engine mode: ignoring unrecognised VELMOR_ENGINE_MODE=\"\xEF\xBF\xBD\" (expected off|auto|force)"}},
      {"VELMOR_ENGINE_ARTICULATIONS", nullptr, "TRUE", "on", "file {path}", {}},
      {"VELMOR_ENGINE_ARTICULATIONS", "0", "on", "off", "env VELMOR_ENGINE_ARTICULATIONS=0", {}},
      {"VELMOR_ENGINE_ARTICULATIONS",
       nullptr,
       "yes",
       "off",
       "default (no VELMOR_ENGINE_ARTICULATIONS, no {path})",
       {"engine articulations: ignoring unrecognised contents of {path} (expected on|off)"}},
      {"VELMOR_ENGINE_ARTICULATIONS",
       "enabled",
       nullptr,
       "off",
       "default (no VELMOR_ENGINE_ARTICULATIONS, no {path})",
       {"engine articulations: ignoring unrecognised VELMOR_ENGINE_ARTICULATIONS=\"enabled\" (expected on|off)"}},
      {"VELMOR_ENGINE_MODE",
       "loud",
       "off",
       "off",
       "file {path}",
       {"engine mode: ignoring unrecognised VELMOR_ENGINE_MODE=\"loud\" (expected off|auto|force)"}},
      {"VELMOR_ENGINE_MODE",
       "",
       "maybe",
       "auto",
       "default (no VELMOR_ENGINE_MODE, no {path})",
       {"engine mode: ignoring unrecognised VELMOR_ENGINE_MODE=\"\" (expected off|auto|force)",
        "engine mode: ignoring unrecognised contents of {path} (expected off|auto|force)"}},
  };
  VELMOR::TEST::TempDir dir;
  const std::string logs = dir.path() + "/app/logs";
  // The log folder is set before the first row because the warnings are read back from init.log
  // inside it. The override files go into its parent, and std::ofstream creates no folders, so
  // that parent must exist before a row writes one.
  init_log_dir(logs);
  std::string path;
  // Reads path by reference, so each row must assign path before its expected texts are filled in.
  auto fill = [&](std::string text) {
    for (auto at = text.find("{path}"); at != std::string::npos; at = text.find("{path}")) text.replace(at, 6, path);
    return text;
  };
  std::size_t seenLines = 0;
  for (const auto& row : rows) {
    const bool mode = std::string(row.variable) == "VELMOR_ENGINE_MODE";
    path = dir.path() + (mode ? "/app/engine-mode.txt" : "/app/engine-articulations.txt");
    // Set but empty differs from unset: the row with "" expects a warning about the variable,
    // while a null row expects none.
    if (row.env) {
      ::setenv(row.variable, row.env, 1);
    } else {
      ::unsetenv(row.variable);
    }
    // Rows for the same setting use the same file, so a leftover from an earlier row would
    // otherwise decide this one.
    std::remove(path.c_str());
    if (row.file) std::ofstream(path) << row.file;
    const EngineSetting got = mode ? compute_engine_mode(logs) : compute_articulations(logs);
    EXPECT_EQ(got.mode, row.mode) << (row.env ? row.env : "-") << " / " << (row.file ? row.file : "-");
    EXPECT_EQ(got.source, fill(row.source));

    std::istringstream in(VELMOR::TEST::readFile(logs + "/init.log"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("] ") + 2));
    // Only the lines past the old count belong to this row. A row that lists no lines therefore
    // fails if its call logs anything at all.
    std::vector<std::string> fresh(lines.begin() + static_cast<long>(seenLines), lines.end());
    seenLines = lines.size();
    std::vector<std::string> expected;
    for (const auto& l : row.logged) expected.push_back(fill(l));
    EXPECT_EQ(fresh, expected);
  }
  ::unsetenv("VELMOR_ENGINE_MODE");
  ::unsetenv("VELMOR_ENGINE_ARTICULATIONS");
}

// The files belong in the parent of the log folder. A bare "logs" names no parent, and the file is
// then expected inside that folder itself.
TEST(EngineMode, OverrideFilesSitBesideTheLogFolder) {
  EXPECT_EQ(engine_mode_file_path("/tmp/x/velmor/logs"), "/tmp/x/velmor/engine-mode.txt");
  EXPECT_EQ(articulations_file_path("/tmp/x/velmor/logs"), "/tmp/x/velmor/engine-articulations.txt");
  EXPECT_EQ(engine_mode_file_path("logs"), "logs/engine-mode.txt");
}

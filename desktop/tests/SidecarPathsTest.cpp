// Where the engine and the instruments folder are looked for, over temporary trees.
#include <fstream>

#include "EngineManagerFixture.h"
#include "engine/SidecarPaths.h"

using namespace VELMOR::TEST;
namespace fs = std::filesystem;

namespace {

// Builds small folder trees, hands the path of a program inside them to the search functions, and
// compares the result with the start-up log lines and events. The program file itself is not
// created, since the searches go by its folder. The log lines are compared in order, so they also
// show which places were tried and where a search stopped. The last test goes through the engine
// manager to the failed start itself. Parent folders are made first here because opening a file
// does not create them.
void makeFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/false\n";
}

// Listed in the order of the search. The cases below refer to entries by index, so moving one
// changes what they expect.
const std::vector<std::string> kEngineCandidates = {"velmor_engine", "resources/velmor_engine",
                                                    "resources/src-engine/build/vs-debug/Release/velmor_engine",
                                                    "resources/src-engine/build/vs-debug/Debug/velmor_engine"};

}  // namespace

TEST_F(EngineManagerTest, EngineExecutableIsTheFirstCandidateThatExists) {
  struct Case {
    const char* name;
    std::vector<std::string> files;    // made in the tree
    std::vector<std::string> folders;  // made in the tree
    int tested;                        // candidates logged
    int found;                         // index of the one resolved, -1 for none
  };
  // In the first case two candidates exist, but one tested line shows that the search stops at the
  // first hit. For the debug build, index 3, three lines with exists=false come before the one
  // with true.
  const std::vector<Case> cases = {
      {"beside and under resources", {kEngineCandidates[0], kEngineCandidates[1]}, {}, 1, 0},
      {"only the debug build", {kEngineCandidates[3]}, {}, 4, 3},
      {"a folder of that name counts", {kEngineCandidates[2]}, {kEngineCandidates[1]}, 2, 1},
      {"none", {}, {"resources"}, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each case, because the comparison with all the log lines at the end holds only
    // if those of the case before no longer count.
    SetUp();
    TempDir tree;
    const fs::path root = tree.path();
    for (const auto& f : c.files) makeFile(root / f);
    for (const auto& d : c.folders) fs::create_directories(root / d);
    const auto resolved = velmor::resolve_engine_executable((root / "velmor").string());

    std::vector<std::string> expected;
    for (int i = 0; i < c.tested; ++i) {
      expected.push_back("engine candidate: " + (root / kEngineCandidates[i]).string() +
                         " exists=" + (i == c.found ? "true" : "false"));
    }
    if (c.found >= 0) {
      expected.push_back("engine executable resolved: " + (root / kEngineCandidates[c.found]).string());
      ASSERT_TRUE(resolved.ok());
      EXPECT_EQ(resolved.value(), root / kEngineCandidates[c.found]);
      // A successful search leaves log lines but no event; only the failure is reported in both
      // places.
      EXPECT_TRUE(events().empty());
    } else {
      expected.push_back("engine executable not found");
      expected.push_back("engine startup failed: executable not found");
      ASSERT_FALSE(resolved.ok());
      EXPECT_EQ(resolved.error().code, "AUD_001");
      EXPECT_EQ(resolved.error().i18n_key, "error.audio.engine.unavailable");
      EXPECT_EQ(resolved.error().technical_message, "velmor_engine executable not found");
      EXPECT_TRUE(resolved.error().i18n_params.is_null());
      const auto notFound = events("engine.ensure_started.not_found");
      ASSERT_EQ(notFound.size(), 1u);
      EXPECT_EQ(notFound[0]["level"], "error");
      EXPECT_EQ(notFound[0]["command"], "engine.sidecar");
    }
    EXPECT_EQ(initLines(), expected);
  }
}

TEST_F(EngineManagerTest, ProgramWithoutAFolderHasNoCandidates) {
  EXPECT_TRUE(velmor::exe_relative_candidates("velmor_engine", "velmor").empty());
  // Read before the next call, so that it holds the line of this one search.
  EXPECT_EQ(initLines(), std::vector<std::string>{"failed to resolve exe dir for velmor_engine"});
  EXPECT_FALSE(velmor::resolve_engine_executable("velmor").ok());
}

// The children's environment: the log and shared-memory folders always, the
// instruments folder when one of its candidates is a folder.
TEST_F(EngineManagerTest, ChildEnvironmentNamesTheFoldersFound) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    const char* instruments;  // relative to the tree, canonical; none when not found
  };
  // Here a plain file does not count as the instruments folder, whereas the engine search accepts
  // whatever has the right name. In the third case the program is in app/deep, and two levels up
  // from there is the root, which holds sidecar/instruments.
  const std::vector<Case> cases = {
      {"beside the program", {}, {"app/instruments", "app/resources/instruments"}, "app/instruments"},
      {"a file beside, a folder under resources",
       {"app/instruments"},
       {"app/resources/instruments"},
       "app/resources/instruments"},
      {"only the sidecar folder two levels up", {}, {"sidecar/instruments"}, "sidecar/instruments"},
      {"none", {"app/resources/instruments"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    TempDir tree;
    // The paths found come back in canonical form, so the tree's own path must be too, or a link
    // in the temporary path would make the texts differ.
    const fs::path root = fs::canonical(tree.path());
    fs::create_directories(root / "app/deep");
    for (const auto& f : c.files) makeFile(root / f);
    for (const auto& d : c.folders) fs::create_directories(root / d);
    // The program sits two levels below the sidecar folder's parent.
    const std::string program =
        (root /
         (c.instruments && std::string(c.instruments) == "sidecar/instruments" ? "app/deep/velmor" : "app/velmor"))
            .string();
    const auto env = velmor::sidecar_env(program);
    std::map<std::string, std::string> vars;
    // An entry without a value gets a visible mark, so it cannot pass for a variable set to empty
    // text.
    for (const auto& [k, v] : env) vars[k] = v.value_or("<removed>");
    EXPECT_EQ(vars["VELMOR_LOG_DIR"], velmor::log_dir());
    EXPECT_EQ(vars.count("VELMOR_SHM_DIR"), 1u);
    // Only a part of the path is compared, because the shared-memory root is fixed at its first
    // use and need not lie in this tree.
    EXPECT_NE(vars["VELMOR_SHM_DIR"].find("velmor-shm"), std::string::npos);
    const auto lines = initLines();
    ASSERT_EQ(lines.size(), 1u);
    if (c.instruments) {
      EXPECT_EQ(vars["VELMOR_INSTRUMENTS_DIR"], (root / c.instruments).string());
      EXPECT_EQ(lines[0], "instruments dir resolved: " + (root / c.instruments).string());
    } else {
      // The variable must be absent from the list altogether, not present with the mark for a
      // missing value.
      EXPECT_EQ(vars.count("VELMOR_INSTRUMENTS_DIR"), 0u);
      EXPECT_EQ(lines[0].rfind("instruments dir not found - the engine will use its built-in", 0), 0u);
    }
  }
}

// A folder named like the engine is found, and the start then fails as a spawn.
TEST_F(EngineManagerTest, AFolderNamedLikeTheEngineFailsToSpawn) {
  TempDir tree;
  fs::create_directories(fs::path(tree.path()) / "velmor_engine");
  velmor::EngineManagerOptions options;
  options.program = tree.file("velmor");
  velmor::EngineManager manager(options);
  for (int attempt = 0; attempt < 2; ++attempt) {  // nothing is held after a failed start: it is tried again
    const auto reply = manager.request("engine.status", "control", json::object());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().i18n_key, "error.audio.engine.unavailable");
    EXPECT_EQ(reply.error().technical_message.rfind("failed to spawn engine sidecar: ", 0), 0u);
    // A longer text than the prefix shows that a reason was added to it.
    EXPECT_GT(reply.error().technical_message.size(), std::string("failed to spawn engine sidecar: ").size());
  }
  EXPECT_TRUE(events("engine.request.send").empty());
  EXPECT_TRUE(events("engine.ensure_started.spawned").empty());
}

#include "shell/SettingsStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using nlohmann::json;
using VELMOR::SHELL::SettingsStore;
using VELMOR::SHELL::SettingsStoreError;
using VELMOR::TEST::readFile;

namespace {

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsStore, SavesAndLoadsBackInAPrivateFolder) {
  VELMOR::TEST::TempDir dir;
  const std::string folder = dir.file("config/com.velmor.app");  // neither exists yet
  {
    SettingsStore store(folder, "user-settings.json");
    EXPECT_TRUE(store.keys().empty());
    store.set("theme", "dark");
    store.set("zoom", 1.25);
    store.set("recent", json::array({"/a.gp", "/b.gp"}));
    store.set("gone", true);
    EXPECT_TRUE(store.remove("gone"));
    EXPECT_FALSE(store.remove("gone"));
    store.save();
  }
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/user-settings.json"), 0600u);
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"user-settings.json"});  // no temporary left

  SettingsStore again(folder, "user-settings.json");
  EXPECT_EQ(again.keys(), (std::vector<std::string>{"recent", "theme", "zoom"}));
  EXPECT_EQ(again.get("theme"), json("dark"));
  EXPECT_EQ(again.get("zoom"), json(1.25));
  EXPECT_EQ(again.get("recent"), json::array({"/a.gp", "/b.gp"}));
  EXPECT_FALSE(again.get("missing").has_value());
  EXPECT_TRUE(again.has("theme"));
  again.clear();
  again.save();
  EXPECT_TRUE(SettingsStore(folder, "user-settings.json").keys().empty());
}

TEST(SettingsStore, TightensAnOpenFolder) {
  VELMOR::TEST::TempDir dir;
  const std::string folder = dir.file("app");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  SettingsStore store(folder, "audio-config.json");
  store.set("driver", "JACK");
  store.save();
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(SettingsStore, CorruptFileIsReportedAndNeverOverwritten) {
  const std::string contents[] = {"{\"theme\": \"dark\",", "[1, 2]", "\"text\"", "", "\xff\xfe{}"};
  for (const std::string& content : contents) {
    VELMOR::TEST::TempDir dir;
    const std::string path = dir.file("user-settings.json");
    std::ofstream(path, std::ios::binary) << content;
    try {
      SettingsStore store(dir.path(), "user-settings.json");
      ADD_FAILURE() << "opened a corrupt store: " << content;
    } catch (const SettingsStoreError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("corrupt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(path), content);

    // Starting afresh takes an explicit step, and the old file is kept beside.
    const auto aside = SettingsStore::setAsideCorrupt(dir.path(), "user-settings.json");
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(readFile(*aside), content);
    SettingsStore fresh(dir.path(), "user-settings.json");
    EXPECT_TRUE(fresh.keys().empty());
  }
}

TEST(SettingsStore, FailedReloadKeepsWhatTheStoreHeld) {
  VELMOR::TEST::TempDir dir;
  SettingsStore store(dir.path(), "analytics.json");
  store.set("queue", json::array({1, 2, 3}));
  store.save();
  std::ofstream(dir.file("analytics.json")) << "{broken";
  EXPECT_THROW(store.reload(), SettingsStoreError);
  EXPECT_EQ(store.get("queue"), json::array({1, 2, 3}));
}

TEST(SettingsStore, RefusesBadNamesAndUnwritableFolders) {
  VELMOR::TEST::TempDir dir;
  for (const char* name : {"", ".", "..", "../escape.json", "a/b.json", ".hidden.json"}) {
    EXPECT_THROW(SettingsStore(dir.path(), name), SettingsStoreError) << name;
  }
  EXPECT_THROW(SettingsStore("relative/folder", "x.json"), SettingsStoreError);

  std::ofstream(dir.file("plain-file")) << "x";
  EXPECT_THROW(SettingsStore(dir.file("plain-file/sub"), "x.json"), SettingsStoreError);

  // A store folder that is a link is not a private folder of ours: nothing is written.
  ::mkdir(dir.file("real").c_str(), 0700);
  ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("linked").c_str()), 0);
  SettingsStore store(dir.file("linked"), "x.json");
  store.set("a", 1);
  EXPECT_THROW(store.save(), SettingsStoreError);
  EXPECT_TRUE(folderEntries(dir.file("real")).empty());
}

TEST(SettingsStore, DefaultFolderFollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
  EXPECT_EQ(SettingsStore::defaultFolder(), "/srv/cfg/com.velmor.app");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/player", 1);
  EXPECT_EQ(SettingsStore::defaultFolder(), "/home/player/.config/com.velmor.app");
}

}  // namespace

#include "shell/AccessScope.h"
#include "shell/CommandPermissions.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using VELMOR::SHELL::AccessScope;
using VELMOR::SHELL::CommandPermissions;
using VELMOR::SHELL::FolderRoles;
using VELMOR::SHELL::resolveScopePath;

namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// A user's folders laid out in a temporary folder, with the built-in permissions.
class FileScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    roles = FolderRoles{root + "/config/com.velmor.app", root + "/data/com.velmor.app/logs", root + "/Downloads"};
    for (const char* sub : {"/config", "/config/com.velmor.app", "/config/com.velmor.app/velmor", "/data",
                            "/data/com.velmor.app", "/data/com.velmor.app/logs", "/Downloads", "/elsewhere"}) {
      ::mkdir((root + sub).c_str(), 0700);
    }
    touch(roles.appLog + "/init.log");
    touch(roles.downloads + "/song.gp");
    touch(root + "/elsewhere/a.txt");
    touch(root + "/elsewhere/b.txt");
    touch(roles.appConfig + "/direct.json");
  }

  bool allowed(const char* command, const std::string& path, const char* window = "main") const {
    return CommandPermissions::builtIn().scopeFor(command, window, roles).isAllowed(path);
  }

  VELMOR::TEST::TempDir dir;
  std::string root;
  FolderRoles roles;
};

TEST_F(FileScopes, EachOperationReachesItsOwnFolders) {
  const std::string velmor = roles.appConfig + "/velmor";
  struct Case {
    const char* command;
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"fs:write_text_file", roles.appLog + "/init.log", true},
      {"fs:write_text_file", roles.downloads + "/song.gp", false},
      {"fs:exists", roles.downloads + "/song.gp", true},
      {"fs:read_file", root + "/elsewhere/a.txt", true},
      {"fs:read_file", "/etc/hostname", true},
      {"fs:read_text_file", root + "/elsewhere/a.txt", false},
      {"fs:read_text_file", roles.appLog + "/init.log", true},
      {"fs:read_text_file", velmor + "/settings/x.json", true},
      {"fs:mkdir", velmor, false},
      {"fs:mkdir", velmor + "/a/b/c", true},
      {"fs:exists", roles.appConfig, false},
      {"fs:exists", roles.appConfig + "/direct.json", false},
      {"fs:exists", roles.appLog, false},
      {"fs:write_file", "/any/where/at/all.bin", true},
      {"fs:open", root + "/elsewhere/new.bin", true},
      {"fs:stat", "/", true},
      // Log tails: the log folder and nothing else.
      {"fs:read_tail", roles.appLog + "/init.log", true},
      {"fs:read_tail", roles.appConfig + "/velmor/user-settings.json", false},
      {"fs:read_tail", roles.downloads + "/song.gp", false},
      {"fs:read_tail", "/etc/hostname", false},
      {"fs:read_tail", roles.appLog + "/../direct.json", false},
      // Components, not text: a sibling whose name starts the same is outside.
      {"fs:read_text_file", roles.appConfig + "/velmorX/f.json", false},
      {"fs:read_text_file", roles.appLog + "X/init.log", false},
      // ".." never walks out, nor in.
      {"fs:read_text_file", velmor + "/../direct.json", false},
      {"fs:read_text_file", velmor + "/a/../b.json", false},
      {"fs:write_file", root + "/elsewhere/../x", false},
      {"fs:read_text_file", velmor + "/./ok.json", true},
      {"fs:read_text_file", velmor + "//ok.json", true},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed(c.command, c.path), c.allowed) << c.command << " " << c.path;
}

TEST_F(FileScopes, RefusalNamesThePathAndOtherWindowsGetNoScope) {
  const auto scope = CommandPermissions::builtIn().scopeFor("fs:write_text_file", "main", roles);
  const std::string target = roles.downloads + "/notes.txt";
  const auto check = scope.checkPath(target);
  EXPECT_FALSE(check.allowed);
  EXPECT_EQ(check.error, "forbidden path: " + target);

  const auto print = CommandPermissions::builtIn().scopeFor("fs:write_text_file", "alphatab-print-2", roles);
  EXPECT_TRUE(print.isAllowed(roles.appLog + "/init.log"));
  for (const char* window : {"floating-1", "tuner"}) {
    EXPECT_TRUE(CommandPermissions::builtIn().scopeFor("fs:read_file", window, roles).empty()) << window;
    EXPECT_EQ(CommandPermissions::builtIn().refusal(window, "fs:read_tail"), "Command fs:read_tail not allowed by ACL");
    EXPECT_FALSE(allowed("fs:read_tail", roles.appLog + "/init.log", window));
    EXPECT_FALSE(allowed("fs:read_file", "/etc/hostname", window));
  }
}

TEST_F(FileScopes, LinksAreFollowedBeforeMatching) {
  const std::string velmor = roles.appConfig + "/velmor";
  ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (velmor + "/out").c_str()), 0);
  ASSERT_EQ(::symlink((roles.appLog).c_str(), (root + "/elsewhere/logs-link").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/missing").c_str(), (velmor + "/dangling").c_str()), 0);

  EXPECT_FALSE(allowed("fs:read_text_file", velmor + "/out/a.txt"));                  // leads out of the folder
  EXPECT_FALSE(allowed("fs:write_text_file", velmor + "/out/new.txt"));               // not yet existing, still out
  EXPECT_TRUE(allowed("fs:read_text_file", root + "/elsewhere/logs-link/init.log"));  // leads in
  EXPECT_FALSE(allowed("fs:write_text_file", velmor + "/dangling"));                  // would create outside

  const auto check = CommandPermissions::builtIn()
                         .scopeFor("fs:read_text_file", "main", roles)
                         .checkPath(root + "/elsewhere/logs-link/init.log");
  EXPECT_EQ(check.path, roles.appLog + "/init.log");
}

TEST_F(FileScopes, RelativePathsResolveAgainstTheirBaseFolder) {
  const auto scope = CommandPermissions::builtIn().scopeFor("fs:write_text_file", "main", roles);
  EXPECT_TRUE(scope.checkPath("init.log", roles.appLog).allowed);
  EXPECT_FALSE(scope.checkPath("init.log", roles.downloads).allowed);
  EXPECT_FALSE(scope.checkPath("init.log").allowed);  // no base folder
  EXPECT_FALSE(scope.checkPath("init.log", "relative").allowed);
  EXPECT_FALSE(scope.checkPath("").allowed);
  EXPECT_FALSE(scope.checkPath(std::string("/a\0b", 4)).allowed);
}

TEST_F(FileScopes, DialogPicksAndDropsExtendTheScope) {
  AccessScope scope = CommandPermissions::builtIn().scopeFor("fs:read_text_file", "main", roles);
  const std::string a = root + "/elsewhere/a.txt";
  const std::string b = root + "/elsewhere/b.txt";
  ASSERT_FALSE(scope.isAllowed(a));
  scope.allowFile(a);
  EXPECT_TRUE(scope.isAllowed(a));
  EXPECT_FALSE(scope.isAllowed(b));  // its sibling stays out

  ::mkdir((root + "/picked").c_str(), 0700);
  ::mkdir((root + "/picked/sub").c_str(), 0700);
  AccessScope flat;
  flat.allowDirectory(root + "/picked", /*recursive=*/false);
  EXPECT_TRUE(flat.isAllowed(root + "/picked"));
  EXPECT_TRUE(flat.isAllowed(root + "/picked/x.gp"));
  EXPECT_FALSE(flat.isAllowed(root + "/picked/sub/x.gp"));
  EXPECT_FALSE(flat.isAllowed(root + "/pickedX/x.gp"));

  AccessScope deep;
  deep.allowDirectory(root + "/picked", /*recursive=*/true);
  EXPECT_TRUE(deep.isAllowed(root + "/picked"));
  EXPECT_TRUE(deep.isAllowed(root + "/picked/sub/deeper/x.gp"));
  EXPECT_FALSE(deep.isAllowed(root + "/elsewhere/a.txt"));
}

TEST(AccessScope, DenyWinsOverAllow) {
  AccessScope scope;
  scope.allow("/srv/**").deny("/srv/private/**").deny("/srv/*.key");
  EXPECT_TRUE(scope.isAllowed("/srv/a/b"));
  EXPECT_FALSE(scope.isAllowed("/srv/private/x"));
  EXPECT_TRUE(scope.isAllowed("/srv/private"));
  EXPECT_FALSE(scope.isAllowed("/srv/id.key"));
  EXPECT_TRUE(scope.isAllowed("/srv/sub/id.key"));
  EXPECT_THROW(scope.allow("relative/**"), std::invalid_argument);
  EXPECT_THROW(scope.allow("/a/../b"), std::invalid_argument);
}

TEST(AccessScope, ResolvesPaths) {
  EXPECT_EQ(resolveScopePath("/nonexistent-velmor/./a//b/"), "/nonexistent-velmor/a/b");
  EXPECT_EQ(resolveScopePath("/"), "/");
  EXPECT_EQ(resolveScopePath("x/y", "/nonexistent-velmor"), "/nonexistent-velmor/x/y");
  EXPECT_EQ(resolveScopePath("/a/../b"), std::nullopt);
}

TEST(OpenerScope, OpensMailPhoneAndWebUrlsOnly) {
  const auto scope = CommandPermissions::builtIn().scopeFor("opener:open_url", "main", FolderRoles{"/c", "/l", "/d"});
  for (const char* url :
       {"https://example.org/a?b", "http://example.org", "mailto:someone@example.org", "tel:+4912345"}) {
    EXPECT_TRUE(scope.isUrlAllowed(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "ftp://example.org/x", "javascript:alert(1)", "HTTPS://example.org",
                          " https://example.org", "/etc/passwd", ""}) {
    EXPECT_EQ(scope.urlRefusal(url), "Not allowed to open url " + std::string(url)) << url;
  }
  EXPECT_TRUE(CommandPermissions::builtIn().scopeFor("opener:open_url", "floating-1", FolderRoles{}).empty());
}

}  // namespace

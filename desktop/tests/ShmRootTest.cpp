// The shared-memory root: fixed once, prepared without touching the environment
// (the web engine's threads read it while the setup step runs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "TempDir.h"
#include "logs/DesktopLog.h"
#include "startup/ShmRoot.h"
#include "startup/StartupSweep.h"

using namespace velmor;

TEST(ShmRoot, PreparedWithoutChangingTheEnvironment) {
  VELMOR::TEST::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ::setenv("VELMOR_SHM_DIR", "/inherited/shm", 1);
  init_log_dir(runtime.path() + "/logs");

  const std::string root = shm_root_dir();
  EXPECT_EQ(root, runtime.path() + "/velmor/velmor-shm");
  // Fixed at its first use: a later change of the runtime folder does not move it.
  ::setenv("XDG_RUNTIME_DIR", "/elsewhere", 1);
  EXPECT_EQ(shm_root_dir(), root);

  EXPECT_FALSE(shm_root_ready());
  EXPECT_EQ(prepare_shm_root_dir(), root);
  EXPECT_TRUE(shm_root_ready());
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_STREQ(std::getenv("VELMOR_SHM_DIR"), "/inherited/shm") << "the environment is never changed";
  // The desktop's own shared-memory users take the prepared root, not the variable.
  EXPECT_EQ(platform_temp_dir(), root + "/");
}

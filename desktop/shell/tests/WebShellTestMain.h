#pragma once

// The main() of a test program around real web windows: a private profile (HOME and the XDG
// folders in a folder of its own) and a web view without a display, all decided before Qt
// starts any thread.
#include <gtest/gtest.h>
#include <QApplication>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "TempDir.h"
#include "shell/Application.h"

namespace VELMOR::TEST {

// `env` is set after the profile and the display, so it may add to them.
inline int runWebShellTests(int argc, char** argv,
                            std::initializer_list<std::pair<const char*, const char*>> env = {}) {
  static TempDir home;
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    setenv(var, home.path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  for (const auto& [name, value] : env) setenv(name, value, 1);
  VELMOR::SHELL::registerAppScheme();
  QApplication qt(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace VELMOR::TEST

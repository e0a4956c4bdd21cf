#include <cstdio>

#include "app/AppRun.h"
#include "app/StartEnvironment.h"
#include "shell/ProgramsUpdate.h"

namespace {
// How long a new velmor has to bring its main window's page up after an update.
constexpr std::chrono::minutes kUpdateUpWithin{3};
}  // namespace

int main(int argc, char** argv) {
  using namespace VELMOR::SHELL;
  if (auto update = parseFinishUpdate(argc, argv)) finishUpdate(*update, kUpdateUpWithin);
  takeUpdateReport();
  VELMOR::APP::prepare_start_environment();
  const int code = VELMOR::APP::appRun(argc, argv);
  if (finishOnExitRequested()) {
    // The application has ended as on any quit; this process now finishes the update.
    const std::string error = execFinishUpdate(*stagedUpdate());
    std::fprintf(stderr, "velmor: %s\n", error.c_str());
    dropStagedUpdate();
    return 1;
  }
  // An update installed but not relaunched into is not applied: its unpacked folder goes.
  dropStagedUpdate();
  return code;
}

// velmor_engine: the audio engine, driven by JSON request lines on standard input.
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "Audio/Devices/PlatformAdapter.h"
#include "Audio/EngineRuntime.h"
#include "IPC/CommandRouter.h"
#include "IPC/CommandServer.h"
#include "IPC/FdInputBuffer.h"
#include "IPC/Log.h"
#include "IPC/StopSignals.h"

int main(int argc, char** argv) {
  using namespace AUDIO_PROCESSING;
  // First, while this is the only thread: the engine's threads inherit the
  // blocked stop signals, so only the request loop's thread ever takes them.
  const int stopFd = IPC::installStopSignals();
  std::unique_ptr<PlatformAdapterIface> adapter = createPlatformAdapter();
  if (!adapter) {
    std::cerr << "No platform adapter is available for current build target." << std::endl;
    return 1;
  }
  auto runtime = std::make_unique<EngineRuntime>(std::move(adapter));
  if (!runtime->initialize()) {
    std::cerr << "Failed to initialize engine runtime." << std::endl;
    runtime.reset();
    return 1;
  }
  // The threads started by initialize keep the blocked mask they inherited; only this one becomes
  // open to stop signals.
  IPC::unblockStopSignals();
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) json = true;
  }
  if (!json) {
    std::cerr << "This entrypoint is IPC-only. Run with --json or use Brenmask." << std::endl;
    runtime.reset();
    return 1;
  }

  // Has to come before the first use of the standard streams; the std::cerr writes above are all
  // on paths that return.
  std::ios::sync_with_stdio(false);
  {
    // The enclosing block ends the server, its input and the router before the runtime whose
    // commands are registered here. Within it, each object is declared after those it refers to.
    IPC::CommandRouter router;
    runtime->registerJsonCommands(router);
    IPC::FdInputBuffer inputBuffer(0, std::chrono::microseconds(200), stopFd);
    std::istream input(&inputBuffer);
    IPC::CommandServer server(router, input, std::cout);
    // The handler holds the server by reference, so it is registered only once the server exists,
    // and both end with this block.
    router.registerCommand("engine.quit", IPC::CommandClass::control, [&server](const IPC::CommandRequest&) {
      server.stop();
      return IPC::makeOkResult("{}");
    });
    server.run();
  }
  // Logged while the runtime still exists, and only if a signal was received.
  if (const std::string signal = IPC::receivedStopSignal(); !signal.empty()) {
    IPC::writeLogLine(IPC::LogChannel::engine, "info", "engine.stop_signal", "", "{\"signal\":\"" + signal + "\"}");
  }
  runtime.reset();
  return 0;
}

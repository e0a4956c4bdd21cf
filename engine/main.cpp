// velmor_engine: the audio engine, driven by JSON request lines on standard input.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "audio/devices/PlatformAdapter.h"
#include "commands/EngineRuntime.h"
#include "ipc/CommandRouter.h"
#include "ipc/CommandServer.h"
#include "ipc/CrashRecord.h"
#include "ipc/FdInputBuffer.h"
#include "ipc/FdOutputBuffer.h"
#include "ipc/Log.h"
#include "ipc/ProtocolStreams.h"
#include "ipc/StopSignals.h"

int main(int argc, char** argv) {
  using namespace AUDIO_PROCESSING;
  // Before any plug-in code can run: what plug-ins print must not reach the replies.
  IPC::ProtocolStreams streams;
  if (!streams.ok()) {
    std::cerr << "velmor_engine: " << streams.error() << std::endl;
    return 1;
  }
  // First, while this is the only thread: the engine's threads inherit the
  // blocked stop signals, so only the request loop's thread ever takes them.
  const bool stopSignalsInstalled = IPC::installStopSignals();
  // A fault in a plug-in's processing ends the process; its record says where.
  IPC::installCrashRecord();
  // Records reach the file from a writer thread (and before each reply); an exit writes
  // what is still collected, and so does the crash record's handler.
  IPC::startLogWriter();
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

  {
    IPC::CommandRouter router;
    runtime->registerJsonCommands(router);
    // The request thread sleeps in its read until a line comes (see ControlExecutor.cpp on why
    // nothing polls); a stop signal ends that input.
    if (stopSignalsInstalled) IPC::endInputOnStopSignal(streams.inputFd());
    IPC::FdInputBuffer inputBuffer(streams.inputFd());
    std::istream input(&inputBuffer);
    IPC::FdOutputBuffer outputBuffer(streams.outputFd());
    std::ostream output(&outputBuffer);
    IPC::CommandServer server(router, input, output);
    router.registerCommand("engine.quit", IPC::CommandClass::control, [&server](const IPC::CommandRequest&) {
      server.stop();
      return IPC::makeOkResult("{}");
    });
    server.run();
    IPC::endInputOnStopSignal(-1);
  }
  if (const std::string signal = IPC::receivedStopSignal(); !signal.empty()) {
    IPC::writeLogLine(IPC::LogChannel::engine, "info", "engine.stop_signal", "", "{\"signal\":\"" + signal + "\"}");
  }
  runtime->shutdown();
  if (runtime->leftThreadsBehind()) {
    // A thread is still inside a plug-in or a device driver: freeing what it
    // uses, or running exit handlers it may block, could crash or hang the exit.
    IPC::writeLogLine(IPC::LogChannel::engine, "warn", "engine.exit.threads_left_behind", "", "{}");
    IPC::stopLogWriter();
    std::_Exit(0);
  }
  runtime.reset();
  IPC::stopLogWriter();
  return 0;
}

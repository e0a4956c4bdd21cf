// velmor_scanner: one plug-in scan per run, driven by request lines on standard input.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ipc/CommandRouter.h"
#include "ipc/CommandServer.h"
#include "ipc/FdInputBuffer.h"
#include "ipc/FdOutputBuffer.h"
#include "ipc/ProtocolStreams.h"
#include "ScannerCommands.h"
#include "ScannerLimits.h"
#include "ScannerService.h"
#include "SkippedModules.h"

namespace {

std::chrono::milliseconds moduleTimeout() {
  const char* text = std::getenv(SCANNER::kModuleTimeoutVariable);
  if (text == nullptr || text[0] == '\0') return SCANNER::kDefaultModuleTimeout;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  if (*end != '\0' || ms <= 0) return SCANNER::kDefaultModuleTimeout;
  return std::chrono::milliseconds(ms);
}

}  // namespace

int main() {
  // A reader that has gone makes writes fail instead of ending the scan.
  std::signal(SIGPIPE, SIG_IGN);
  IPC::ProtocolStreams streams;
  if (!streams.ok()) {
    std::cerr << "velmor_scanner: " << streams.error() << std::endl;
    return 1;
  }
  IPC::FdInputBuffer inputBuffer(streams.inputFd());
  std::istream input(&inputBuffer);
  IPC::FdOutputBuffer outputBuffer(streams.outputFd());
  std::ostream output(&outputBuffer);

  bool abandoned = false;
  {
    IPC::CommandRouter router;
    // The server outlives the service: a worker ending during shutdown still
    // writes its last lines through it.
    IPC::CommandServer server(router, input, output, IPC::LogChannel::scanner);
    {
      SCANNER::ScannerService service([&server](const std::string& line) { server.writeLine(line); }, moduleTimeout(),
                                      SCANNER::SkippedModules::defaultFile());
      SCANNER::registerScannerCommands(router, service);
      server.run();
      router = IPC::CommandRouter();
      service.shutdown();
      abandoned = service.abandonedModuleThread();
    }
  }
  if (abandoned) {
    // A thread is still inside a module's code; exit handlers could wait on it for ever.
    std::_Exit(0);
  }
  return 0;
}

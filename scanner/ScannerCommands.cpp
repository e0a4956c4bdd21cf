/*
 * Maps the four scan command names to the service's handlers: the two that launch a scan are
 * registered as heavy, the two that only read or flag its state as control.
 */
#include "ScannerCommands.h"

namespace SCANNER {

void registerScannerCommands(IPC::CommandRouter& router, ScannerService& service) {
  using IPC::CommandClass;
  using IPC::CommandRequest;
  // The handlers hold the service by reference, so it must outlive their use.
  router.registerCommand("scan.start", CommandClass::heavy,
                         [&service](const CommandRequest& r) { return service.handleScanStart(r); });
  router.registerCommand("scan.begin", CommandClass::heavy,
                         [&service](const CommandRequest& r) { return service.handleScanBegin(r); });
  router.registerCommand("scan.status", CommandClass::control,
                         [&service](const CommandRequest& r) { return service.handleScanStatus(r); });
  router.registerCommand("scan.cancel", CommandClass::control,
                         [&service](const CommandRequest& r) { return service.handleScanCancel(r); });
}

}  // namespace SCANNER

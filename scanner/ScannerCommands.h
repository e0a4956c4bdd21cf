#pragma once

#include "ipc/CommandRouter.h"
#include "ScannerService.h"

namespace SCANNER {

// Registers, in this order: scan.start and scan.begin (class heavy), scan.status
// and scan.cancel (class control), each calling the service's handler.
void registerScannerCommands(IPC::CommandRouter& router, ScannerService& service);

}  // namespace SCANNER

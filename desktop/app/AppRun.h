#pragma once

namespace VELMOR::APP {

// Assembles the application on the framework, builds it and runs its event loop.
int appRun(int argc, char** argv);

}  // namespace VELMOR::APP

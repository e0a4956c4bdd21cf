#include "app/AppRun.h"
#include "app/StartEnvironment.h"

int main(int argc, char** argv) {
  VELMOR::APP::prepare_start_environment();
  return VELMOR::APP::appRun(argc, argv);
}

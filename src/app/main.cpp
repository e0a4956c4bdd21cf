/*
 * Hands the command line to appRun and exits with its result.
 */
#include "app/AppRun.h"

int main(int argc, char** argv) { return VELMOR::APP::appRun(argc, argv); }

// velmor_instance_probe <identifier> [args...]: claims the single instance of
// <identifier>. Prints "primary" and then, for the first second start, "received
// <argv as JSON> <folder>" per second start, ending after PROBE_EXPECT of them, and
// "ignored <reason>" per refused message; a second start prints "forwarded" and
// ends with 0, or "failed <reason>" and ends with 3.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/SingleInstanceGuard.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  std::vector<std::string> args(argv, argv + argc);
  // PROBE_EXPECT: how many second starts the primary takes before it ends (1).
  const char* expect = std::getenv("PROBE_EXPECT");
  int remaining = expect ? std::atoi(expect) : 1;
  VELMOR::SHELL::SingleInstanceGuard guard(argv[1], [&remaining](std::vector<std::string> got, std::string cwd) {
    std::printf("received %s %s\n", nlohmann::json(got).dump().c_str(), nlohmann::json(cwd).dump().c_str());
    std::fflush(stdout);
    if (--remaining <= 0) QCoreApplication::quit();
  });
  guard.setRejectLog([](const std::string& reason) {
    std::printf("ignored %s\n", reason.c_str());
    std::fflush(stdout);
  });
  std::string error;
  switch (guard.claim(args, &error)) {
    case VELMOR::SHELL::SingleInstanceGuard::Outcome::Forwarded: std::printf("forwarded\n"); return 0;
    case VELMOR::SHELL::SingleInstanceGuard::Outcome::Failed: std::printf("failed %s\n", error.c_str()); return 3;
    case VELMOR::SHELL::SingleInstanceGuard::Outcome::Unguarded: std::printf("unguarded %s\n", error.c_str()); return 5;
    case VELMOR::SHELL::SingleInstanceGuard::Outcome::Primary:
      std::printf("primary\n");
      std::fflush(stdout);
      return QCoreApplication::exec();
  }
  return 4;
}

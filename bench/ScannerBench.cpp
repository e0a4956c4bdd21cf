// A whole scan through the real scanner: 500 test bundles in one tree.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "TempDir.h"
#include "os/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 500;

// Copies of the effect bundle, each renamed with its module file, ten to a folder.
const VELMOR::TEST::TempDir& bundleTree() {
  // Removed with the process's static objects.
  static const VELMOR::TEST::TempDir tree;
  static const bool built = [] {
    const VELMOR::TEST::TempDir* dir = &tree;
    const fs::path source = fs::path(VELMOR_VST3_TEST_PLUGIN_DIR) / "Echo.vst3";
    const fs::path library = fs::path("Contents") / "x86_64-linux";
    for (int i = 0; i < kBundles; ++i) {
      const std::string name = "Echo" + std::to_string(i);
      const fs::path bundle = fs::path(dir->path()) / ("group" + std::to_string(i / 10)) / (name + ".vst3");
      fs::create_directories(bundle / library);
      fs::copy_file(source / library / "Echo.so", bundle / library / (name + ".so"));
    }
    return true;
  }();
  (void)built;
  return tree;
}

}  // namespace

static void BM_ScanFiveHundredBundles(benchmark::State& state) {
  const auto& tree = bundleTree();
  VELMOR::TEST::TempDir logs;
  const std::string request = R"({"type":"request","id":"scan-begin-1","cmd":"scan.begin","class":"heavy",)"
                              R"("payload":{"includeDefault":false,"directories":[")" +
                              tree.path() + R"("]}})";
  int found = 0;
  for (auto _ : state) {
    VELMOR::OS::ChildProcess scanner;
    VELMOR::OS::ChildProcess::Options options;
    options.argv = {VELMOR_SCANNER_PATH};
    options.env = {{"VELMOR_LOG_DIR", logs.path()}};
    if (!scanner.start(options)) throw std::runtime_error("cannot start the scanner");
    scanner.writeAll(request + "\n");
    found = 0;
    while (auto line = scanner.readLine(std::chrono::milliseconds(30000))) {
      if (line->find(R"("event":"scan.discovered")") != std::string::npos) ++found;
      if (line->find(R"("event":"scan.finished")") != std::string::npos) break;
    }
    scanner.closeStdin();
    scanner.wait(std::chrono::milliseconds(5000));
  }
  if (found != kBundles) state.SkipWithError("the scan did not find every bundle");
  state.counters["plugins_per_s"] = benchmark::Counter(
      static_cast<double>(kBundles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanFiveHundredBundles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The desktop shell's per-request work: an asset lookup with its decompression, the
// permission check of a framework command and the path check of a file command.
#include <benchmark/benchmark.h>

#include <brotli/encode.h>

#include <string>

#include "shell/AssetTable.h"
#include "shell/CommandPermissions.h"

namespace VELMOR::SHELL {
const AssetTable& fixtureAssets();
}

using namespace VELMOR::SHELL;

// A body the size of the web UI's main script (3 MB of script-like text).
static void BM_AssetDecompressMainScriptSize(benchmark::State& state) {
  std::string plain;
  for (int i = 0; plain.size() < 3'000'000; ++i) {
    plain += "export function f" + std::to_string(i) + "(a, b) { return render(a) + \"beat\" + b * " +
             std::to_string(i * 7919 % 1000) + "; }\n";
  }
  std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  std::size_t packedSize = packed.size();
  BrotliEncoderCompress(9, 24, BROTLI_MODE_GENERIC, plain.size(), reinterpret_cast<const uint8_t*>(plain.data()),
                        &packedSize, reinterpret_cast<uint8_t*>(packed.data()));
  static constexpr std::array<std::uint32_t, 2> pair[] = {{0, 0}};
  const AssetEntry entry{"/assets/index.js", 0, static_cast<std::uint32_t>(packedSize),
                         static_cast<std::uint32_t>(plain.size())};
  const AssetTable table(
      AssetTableData{1, pair, 1, &entry, 1, reinterpret_cast<const unsigned char*>(packed.data()), nullptr, 0});
  for (auto _ : state) {
    auto body = table.get("/assets/index.js");
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain.size()));
}
BENCHMARK(BM_AssetDecompressMainScriptSize)->Unit(benchmark::kMillisecond);

static void BM_AssetFindAbsentRoute(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixtureAssets().find("/floating"));
}
BENCHMARK(BM_AssetFindAbsentRoute);

static void BM_PermissionCheck(benchmark::State& state) {
  const CommandPermissions& permissions = CommandPermissions::builtIn();
  for (auto _ : state) benchmark::DoNotOptimize(permissions.refusal("alphatab-print-12", "window:inner_size"));
}
BENCHMARK(BM_PermissionCheck);

static void BM_FileScopeCheck(benchmark::State& state) {
  const FolderRoles roles{"/tmp/velmor-bench/config", "/tmp/velmor-bench/logs", "/tmp/velmor-bench/dl"};
  const AccessScope scope = CommandPermissions::builtIn().scopeFor("fs:read_text_file", "main", roles);
  for (auto _ : state) benchmark::DoNotOptimize(scope.checkPath("/tmp/velmor-bench/logs/init.log"));
}
BENCHMARK(BM_FileScopeCheck);

// The toolkit's own validator run over Velmor's hosted test bundles: what our
// ABI declarations let a bundle offer must be what a host built on the real
// headers expects (interfaces, bus arrangements, state, processing).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct ValidatorRun {
  int status = -1;
  std::string output;
};

ValidatorRun runValidator(const std::filesystem::path& validator, const std::filesystem::path& bundle) {
  ValidatorRun run;
  const std::string command = "'" + validator.string() + "' '" + bundle.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) run.output += chunk.data();
  run.status = ::pclose(pipe);
  return run;
}

class ValidatorTest : public ::testing::TestWithParam<const char*> {};

// The bundles that are meant to be well-formed plug-ins; the others misbehave on
// purpose. SineTwoClasses is left out: its first class refuses initialize, and
// the validator goes on with that class and faults inside itself.
TEST_P(ValidatorTest, PassesEveryCheck) {
  const std::filesystem::path validator = std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/tools/vst3/validator";
  if (!std::filesystem::exists(validator)) GTEST_SKIP() << "../shared/tools/vst3/validator is absent";
  const std::filesystem::path bundle =
      std::filesystem::path(VELMOR_VST3_TEST_PLUGIN_DIR) / (std::string(GetParam()) + ".vst3");
  ASSERT_TRUE(std::filesystem::exists(bundle)) << bundle;
  const ValidatorRun run = runValidator(validator, bundle);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
  EXPECT_NE(run.output.find("0 tests failed"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(OwnBundles, ValidatorTest,
                         ::testing::Values("Gain", "GainMono", "GainSideChain", "GainLatency", "GainHalf",
                                           "GainReportsGain", "GainSetProcessingNotImplemented", "Sine",
                                           "SineNoConnection", "SineGetStateFalse", "SineViewFixed", "SineViewAtLeast",
                                           "SineViewAnySize"));

}  // namespace

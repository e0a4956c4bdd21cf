// Where the tests find the programs, bundles and folders of their build tree. CMake writes the
// values into a source file of each test program that uses them (velmor_test_paths in
// cmake/TestGroups.cmake) and gives every source of that program this header, so that no compile
// line carries a path of the tree and a fresh clone's compiles come from the compiler cache.
#pragma once

namespace velmor_test_paths {
extern const char* const ENGINE_BINARY;
extern const char* const ENGINE_PATH;
extern const char* const FAKE_ENGINE_BINARY;
extern const char* const FAKE_SCANNER_BINARY;
extern const char* const FIXTURE_WEBROOT;
extern const char* const INSTANCE_PROBE;
extern const char* const SCANNER_PATH;
extern const char* const SOURCE_DIR;
extern const char* const VST3_PROBE_PATH;
extern const char* const VST3_TEST_PLUGIN_DIR;
}  // namespace velmor_test_paths

#define VELMOR_ENGINE_BINARY ::velmor_test_paths::ENGINE_BINARY
#define VELMOR_ENGINE_PATH ::velmor_test_paths::ENGINE_PATH
#define VELMOR_FAKE_ENGINE_BINARY ::velmor_test_paths::FAKE_ENGINE_BINARY
#define VELMOR_FAKE_SCANNER_BINARY ::velmor_test_paths::FAKE_SCANNER_BINARY
#define VELMOR_FIXTURE_WEBROOT ::velmor_test_paths::FIXTURE_WEBROOT
#define VELMOR_INSTANCE_PROBE ::velmor_test_paths::INSTANCE_PROBE
#define VELMOR_SCANNER_PATH ::velmor_test_paths::SCANNER_PATH
#define VELMOR_SOURCE_DIR ::velmor_test_paths::SOURCE_DIR
#define VELMOR_VST3_PROBE_PATH ::velmor_test_paths::VST3_PROBE_PATH
#define VELMOR_VST3_TEST_PLUGIN_DIR ::velmor_test_paths::VST3_TEST_PLUGIN_DIR

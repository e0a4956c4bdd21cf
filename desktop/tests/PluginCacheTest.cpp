// The plug-in category and vendor caches: what is stored, what is logged, and
// what a lookup finds.
#include <gtest/gtest.h>

#include "EngineManagerFixture.h"
#include "scan/PluginCaches.h"

using namespace VELMOR::TEST;
using velmor::scan::PluginCategoryCache;
using velmor::scan::PluginVendorCache;

namespace {

using CacheTest = EngineManagerTest;

// Seven calls leave three log lines. `previous` is null for a new path and otherwise the value
// replaced. The null, the number and the array neither store nor erase, so the path still maps to
// the empty string when it is looked up.
TEST_F(CacheTest, RecordsLogOnlyChangesAndLookupsTrimButKeepCase) {
  PluginCategoryCache cache;
  const std::string a = "/VST3/A.vst3";
  const json values[][2] = {
      {a, "virtual_instrument"},
      {a, "virtual_instrument"},  // the same value again: no line
      {a, ""},                    // the empty string is a value
      {a, nullptr},               // null, a number, an array: nothing stored
      {a, 3},
      {a, json::array()},
      {" /VST3/S.vst3 ", "x"},  // stored with its blanks
  };
  for (const auto& v : values) cache.record_if_string(v[0].get<std::string>(), v[1]);
  const std::vector<json> expected = {
      {{"path", a}, {"category", "virtual_instrument"}, {"previous", nullptr}},
      {{"path", a}, {"category", ""}, {"previous", "virtual_instrument"}},
      {{"path", " /VST3/S.vst3 "}, {"category", "x"}, {"previous", nullptr}},
  };
  std::vector<json> logged;
  for (const auto& e : events("plugin_category_cache.record")) {
    EXPECT_EQ(e["level"], "info");
    EXPECT_EQ(e["command"], "plugin_category_cache");
    logged.push_back(e["payload"]);
  }
  EXPECT_EQ(logged, expected);

  struct Lookup {
    std::string path;
    std::optional<std::string> found;
  };
  // Trimming covers Unicode white space such as U+3000 and U+2029, not just ASCII blanks. An empty
  // result means a stored empty value; nullopt means no entry.
  const Lookup lookups[] = {
      {a, ""},
      {"  /VST3/A.vst3 ", ""},
      {"\u3000/VST3/A.vst3\u2029", ""},
      {"/vst3/a.vst3", std::nullopt},
      {" /VST3/S.vst3 ", std::nullopt},  // lookups trim, so a blank-edged key is never found
      {"/VST3/S.vst3", std::nullopt},
      {"/never", std::nullopt},
  };
  for (const auto& l : lookups) EXPECT_EQ(cache.lookup(l.path), l.found) << l.path;
}

// A value recorded through the copy must be visible in the original, while the other cache stays
// empty for the same path.
TEST_F(CacheTest, CopiesShareOneMapAndTheTwoCachesAreApart) {
  PluginVendorCache vendors;
  PluginCategoryCache categories;
  PluginVendorCache copy = vendors;
  copy.record("/p/A.vst3", "Maker");
  EXPECT_EQ(vendors.lookup("/p/A.vst3"), "Maker");
  EXPECT_EQ(categories.lookup("/p/A.vst3"), std::nullopt);
  const auto lines = events("plugin_vendor_cache.record");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["payload"], json({{"path", "/p/A.vst3"}, {"vendor", "Maker"}, {"previous", nullptr}}));
}

TEST_F(CacheTest, ABrokenLockDropsRecordsWithAWarningAndFindsNothing) {
  PluginVendorCache cache;
  cache.record("/p/A.vst3", "Maker");
  try {
    // The guard lives inside the try block, so the exception destroys it during unwinding, and
    // that breaks the lock.
    auto guard = cache.lock().take();
    throw std::runtime_error("a load task failed while holding the cache");
  } catch (const std::runtime_error&) {}
  cache.record("/p/A.vst3", "Other");
  cache.record("/p/B.vst3", "Other");
  // "Maker" was stored before the lock broke, yet the lookup reports nothing instead of reading
  // past the broken lock.
  EXPECT_EQ(cache.lookup("/p/A.vst3"), std::nullopt);
  std::vector<json> warned;
  for (const auto& e : events("plugin_vendor_cache.record.lock_poisoned")) {
    EXPECT_EQ(e["level"], "warn");
    warned.push_back(e["payload"]);
  }
  // One warning for each dropped record, naming the path but not the value.
  EXPECT_EQ(warned, (std::vector<json>{{{"path", "/p/A.vst3"}}, {{"path", "/p/B.vst3"}}}));
  // The single line dates from before the failure; dropped records add none.
  EXPECT_EQ(events("plugin_vendor_cache.record").size(), 1u);
}

}  // namespace

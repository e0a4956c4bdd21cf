#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/PoisonLock.h"

// What the desktop remembers per plug-in file for the life of the process: its
// category and its vendor, as the engine's loads and the scans reported them.
// Keys are the paths byte for byte; nothing is ever removed. Each cache is a
// shared handle: copies (the scan job's, the load tasks') reach the same map.
namespace velmor::scan {

class PluginPathCache {
 public:
  // The IPC log's command word and the payload key of the value.
  struct Names {
    const char* command;
    const char* value_key;
  };

  // Stores `value` under `path` as given; a change (or a first value) is logged.
  // A broken lock stores nothing and logs a warning with the path.
  void record(const std::string& path, const std::string& value) const;
  // Records `value` only when it is a JSON string (the empty one included):
  // a missing, null or non-string value keeps what the path had.
  void record_if_string(const std::string& path, const nlohmann::json& value) const;
  // The value of the path without white space at its ends; none when there is
  // no entry or the lock is broken.
  std::optional<std::string> lookup(std::string_view path) const;

  // The managed-state lock: a holder that fails while holding it breaks it.
  PoisonLock& lock() const { return inner_->lock; }

 protected:
  explicit PluginPathCache(Names names) : names_(names) {}

 private:
  struct Inner {
    PoisonLock lock;
    std::unordered_map<std::string, std::string> by_path;
  };

  Names names_;
  std::shared_ptr<Inner> inner_ = std::make_shared<Inner>();
};

// The key of one class of a module: the path, then "#" and the class id in upper
// case; the path alone for no class. The classes of one module may differ in
// role (an instrument beside an effect), so their categories are kept apart.
std::string plugin_class_key(std::string_view path, std::string_view class_id);

// Path (and path with class, see plugin_class_key) to the `pluginCategory`
// ("virtual_instrument" for an instrument, else empty). The path alone holds
// what a scan or a load said of the class a load without a class id makes.
class PluginCategoryCache : public PluginPathCache {
 public:
  PluginCategoryCache() : PluginPathCache({"plugin_category_cache", "category"}) {}
};

// Path to the vendor.
class PluginVendorCache : public PluginPathCache {
 public:
  PluginVendorCache() : PluginPathCache({"plugin_vendor_cache", "vendor"}) {}
};

}  // namespace velmor::scan

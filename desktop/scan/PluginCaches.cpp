#include "scan/PluginCaches.h"

#include "commands/WhiteSpace.h"
#include "logs/DesktopLog.h"

namespace velmor::scan {

using nlohmann::json;

void PluginPathCache::record(const std::string& path, const std::string& value) const {
  const std::string command = names_.command;
  auto guard = inner_->lock.take();
  if (!guard) {
    log_ipc_event("warn", command + ".record.lock_poisoned", command, {{"path", path}});
    return;
  }
  auto [it, inserted] = inner_->by_path.try_emplace(path, value);
  json previous = nullptr;
  if (!inserted) {
    if (it->second == value) return;
    previous = it->second;
    it->second = value;
  }
  // Written under the lock, so the log's order is the order of the changes.
  log_ipc_event("info", command + ".record", command,
                {{"path", path}, {names_.value_key, value}, {"previous", std::move(previous)}});
}

void PluginPathCache::record_if_string(const std::string& path, const json& value) const {
  if (value.is_string()) record(path, value.get<std::string>());
}

std::string plugin_class_key(std::string_view path, std::string_view class_id) {
  std::string key(commands::trim_white_space(path));
  const std::string_view id = commands::trim_white_space(class_id);
  if (id.empty()) return key;
  key += '#';
  for (const char c : id) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

std::optional<std::string> PluginPathCache::lookup(std::string_view path) const {
  const std::string key(commands::trim_white_space(path));
  auto guard = inner_->lock.take();
  if (!guard) return std::nullopt;
  const auto it = inner_->by_path.find(key);
  if (it == inner_->by_path.end()) return std::nullopt;
  return it->second;
}

}  // namespace velmor::scan

#include <QTimer>
#include <filesystem>
#include <map>
#include <mutex>

#include "shell/ResourceTable.h"
#include "shell/SettingsStore.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

namespace fs = std::filesystem;

// One settings file, kept in memory and written whole and atomically.
struct Store : ResourceTable::Resource {
  std::mutex mutex;
  std::string path;
  std::unique_ptr<SettingsStore> file;
  Json defaults = Json::object();
  int autoSaveMs = -1;  // -1: saved only when asked
  bool saveScheduled = false;
};

class StorePlugin : public Plugin {
 public:
  const char* name() const override { return "store"; }

  bool initialize(Application& app) override {
    app_ = &app;
    app.addCommand("store:load", RunOn::Main, [this](Invocation& inv) -> Json { return load(inv); });
    app.addCommand("store:get_store", RunOn::Main, [this](Invocation& inv) -> Json {
      std::string path = storePath(inv.stringArg("path"));
      auto it = byPath_.find(path);
      if (it == byPath_.end() || !ResourceTable::global().get<Store>(it->second)) return nullptr;
      return it->second;
    });
    op("store:get", [](Store& s, Invocation& inv) -> Json {
      auto value = s.file->get(inv.stringArg("key"));
      if (!value) return Json::array({nullptr, false});
      return Json::array({*value, true});
    });
    op("store:has", [](Store& s, Invocation& inv) -> Json { return s.file->has(inv.stringArg("key")); });
    op("store:set", [this](Store& s, Invocation& inv) -> Json {
      s.file->set(inv.stringArg("key"), inv.args.value("value", Json()));
      changed(s);
      return nullptr;
    });
    op("store:delete", [this](Store& s, Invocation& inv) -> Json {
      bool had = s.file->remove(inv.stringArg("key"));
      if (had) changed(s);
      return had;
    });
    op("store:clear", [this](Store& s, Invocation&) -> Json {
      s.file->clear();
      changed(s);
      return nullptr;
    });
    op("store:reset", [this](Store& s, Invocation&) -> Json {
      s.file->clear();
      for (auto& [k, v] : s.defaults.items()) s.file->set(k, v);
      changed(s);
      return nullptr;
    });
    op("store:keys", [](Store& s, Invocation&) -> Json { return s.file->keys(); });
    op("store:values", [](Store& s, Invocation&) -> Json {
      Json out = Json::array();
      for (auto& [k, v] : s.file->values().items()) out.push_back(v);
      return out;
    });
    op("store:entries", [](Store& s, Invocation&) -> Json {
      Json out = Json::array();
      for (auto& [k, v] : s.file->values().items()) out.push_back(Json::array({k, v}));
      return out;
    });
    op("store:length", [](Store& s, Invocation&) -> Json { return s.file->keys().size(); });
    op("store:save", [](Store& s, Invocation&) -> Json {
      save(s);
      return nullptr;
    });
    op("store:reload", [](Store& s, Invocation&) -> Json {
      try {
        s.file->reload();
      } catch (const SettingsStoreError& e) {
        throw CommandError(e.what());
      }
      return nullptr;
    });
    return true;
  }

  void shutdown(Application&) override {
    // Pending automatic saves are written before the process ends.
    for (auto& [path, rid] : byPath_)
      if (auto s = ResourceTable::global().get<Store>(rid); s && s->saveScheduled) {
        std::lock_guard lock(s->mutex);
        try {
          save(*s);
        } catch (...) {}
      }
  }

 private:
  // Store files live in the application's configuration folder, named by a plain file name.
  std::string storePath(const std::string& name) const {
    if (!SettingsStore::isValidName(name)) throw CommandError("invalid store path: " + name);
    return (fs::path(app_->paths().appConfig) / name).string();
  }

  static void save(Store& s) {
    try {
      s.file->save();
    } catch (const SettingsStoreError& e) {
      throw CommandError(e.what());
    }
    s.saveScheduled = false;
  }

  Json load(Invocation& inv) {
    std::string path = storePath(inv.stringArg("path"));
    if (auto it = byPath_.find(path); it != byPath_.end() && ResourceTable::global().get<Store>(it->second))
      return it->second;
    auto s = std::make_shared<Store>();
    s->path = path;
    const Json& o =
        inv.args.contains("options") && inv.args["options"].is_object() ? inv.args["options"] : Json::object();
    if (o.contains("defaults") && o["defaults"].is_object()) s->defaults = o["defaults"];
    if (o.contains("autoSave")) {
      if (o["autoSave"].is_boolean()) s->autoSaveMs = o["autoSave"].get<bool>() ? 100 : -1;
      if (o["autoSave"].is_number()) s->autoSaveMs = std::max(0, o["autoSave"].get<int>());
    } else {
      s->autoSaveMs = 100;
    }
    const std::string name = inv.stringArg("path");
    const bool existed = fs::exists(path);
    try {
      s->file = std::make_unique<SettingsStore>(app_->paths().appConfig, name);
    } catch (const SettingsStoreError& e) {
      throw CommandError(e.what());
    }
    // Defaults fill a store that has no file yet.
    if (!existed)
      for (auto& [k, v] : s->defaults.items()) s->file->set(k, v);
    std::uint64_t rid = ResourceTable::global().add(s);
    byPath_[path] = rid;
    return rid;
  }

  void changed(Store& s) {
    if (s.autoSaveMs < 0 || s.saveScheduled) return;
    s.saveScheduled = true;
    Store* raw = &s;
    std::string path = s.path;
    QTimer::singleShot(s.autoSaveMs, app_, [this, path, raw] {
      auto it = byPath_.find(path);
      if (it == byPath_.end()) return;
      auto live = ResourceTable::global().get<Store>(it->second);
      if (!live || live.get() != raw) return;
      std::lock_guard lock(live->mutex);
      try {
        save(*live);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "store: %s\n", e.what());
      }
    });
  }

  void op(const std::string& name, std::function<Json(Store&, Invocation&)> fn) {
    app_->addCommand(name, RunOn::Main, [fn](Invocation& inv) -> Json {
      auto s = ResourceTable::global().get<Store>(static_cast<std::uint64_t>(inv.numberArg("rid")));
      if (!s) throw CommandError("store not found");
      std::lock_guard lock(s->mutex);
      return fn(*s, inv);
    });
  }

  Application* app_ = nullptr;
  std::map<std::string, std::uint64_t> byPath_;
};
}  // namespace

std::unique_ptr<Plugin> storePlugin() { return std::make_unique<StorePlugin>(); }

}  // namespace VELMOR::SHELL

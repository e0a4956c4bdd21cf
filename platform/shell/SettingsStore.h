#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace VELMOR::SHELL {

// A store file that cannot be used: a bad name, a file that cannot be read or written,
// or one that is not a JSON object. The message names the file and the reason.
class SettingsStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One settings store file ("user-settings.json", "audio-config.json", ...): a JSON
// object of keys and values, kept in memory and written back on save().
//
// The folder is created 0700 (an existing one is tightened to 0700). A save writes a
// temporary file in the same folder, syncs it to disk and renames it over the store
// file, so a crash leaves either the old or the new content, never a torn file.
// A file that is not a JSON object is never overwritten: opening it throws, and only
// an explicit setAsideCorrupt() moves it out of the way (keeping it beside).
//
// Not thread-safe; use one instance per file from one thread.
class SettingsStore {
 public:
  // $XDG_CONFIG_HOME/<identifier>, default ~/.config/<identifier>.
  static std::string defaultFolder(std::string_view identifier = "com.velmor.app");

  // A store name is a plain file name: not empty, no "/", not starting with ".".
  static bool isValidName(std::string_view name);

  // Opens and loads `folder`/`name`; a missing file is an empty store.
  // Throws SettingsStoreError as described above.
  SettingsStore(std::string folder, std::string name);

  // Reads the file again, dropping unsaved changes. On error it throws and the store
  // keeps what it held.
  void reload();
  // Writes the store to its file (atomically, see above); throws on failure.
  void save() const;

  std::optional<nlohmann::json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(std::string_view key, nlohmann::json value);
  bool remove(std::string_view key);  // false when the key was not there
  void clear();
  std::vector<std::string> keys() const;  // in key order
  const nlohmann::json& values() const { return data_; }

  const std::string& path() const { return path_; }

  // Renames a corrupt store file to "<name>.corrupt-<unix ms>" so that the store can
  // start afresh; returns the new path, or nothing when there was no file.
  static std::optional<std::string> setAsideCorrupt(const std::string& folder, const std::string& name);

 private:
  static nlohmann::json readFile(const std::string& path);

  std::string folder_;
  std::string name_;
  std::string path_;
  nlohmann::json data_ = nlohmann::json::object();
};

}  // namespace VELMOR::SHELL

#include "SettingsStore.h"

#include "os/UserPaths.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VELMOR::SHELL {
namespace {

std::string errnoText() { return std::strerror(errno); }

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string SettingsStore::defaultFolder(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr && home[0] == '/' ? home : "") + "/.config";
  }
  return OS::joinPath(base, std::string(identifier));
}

bool SettingsStore::isValidName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

SettingsStore::SettingsStore(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
  if (!isValidName(name_)) throw SettingsStoreError("invalid settings store name \"" + name_ + "\"");
  if (folder_.empty() || folder_.front() != '/') {
    throw SettingsStoreError("settings store folder must be absolute: \"" + folder_ + "\"");
  }
  path_ = OS::joinPath(folder_, name_);
  data_ = readFile(path_);
}

nlohmann::json SettingsStore::readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nlohmann::json::object();
    throw SettingsStoreError("cannot read settings store " + path + ": " + errnoText());
  }
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = errnoText();
      ::close(fd);
      throw SettingsStoreError("cannot read settings store " + path + ": " + why);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  nlohmann::json data;
  try {
    data = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw SettingsStoreError("settings store " + path + " is corrupt (not JSON: " + e.what() +
                             "); it was left untouched");
  }
  if (!data.is_object()) {
    throw SettingsStoreError("settings store " + path + " is corrupt (not a JSON object); it was left untouched");
  }
  return data;
}

void SettingsStore::reload() { data_ = readFile(path_); }

void SettingsStore::save() const {
  const std::string parent = parentOf(folder_);
  if ((!parent.empty() && !OS::makeDirectories(parent)) || !OS::ensurePrivateDirectory(folder_)) {
    throw SettingsStoreError("cannot create the private settings folder " + folder_);
  }
  const std::string text = data_.dump(2) + "\n";
  std::string temp = OS::joinPath(folder_, "." + name_ + ".XXXXXX");
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) throw SettingsStoreError("cannot write settings store " + path_ + ": " + errnoText());
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  const std::string why = written ? std::string() : errnoText();
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    throw SettingsStoreError("cannot write settings store " + path_ + ": " + why);
  }
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    const std::string renameWhy = errnoText();
    ::unlink(temp.c_str());
    throw SettingsStoreError("cannot replace settings store " + path_ + ": " + renameWhy);
  }
  // Make the rename itself durable.
  const int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

std::optional<nlohmann::json> SettingsStore::get(std::string_view key) const {
  const auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

bool SettingsStore::has(std::string_view key) const { return data_.find(key) != data_.end(); }

void SettingsStore::set(std::string_view key, nlohmann::json value) { data_[std::string(key)] = std::move(value); }

bool SettingsStore::remove(std::string_view key) {
  const auto it = data_.find(key);
  if (it == data_.end()) return false;
  data_.erase(it);
  return true;
}

void SettingsStore::clear() { data_ = nlohmann::json::object(); }

std::vector<std::string> SettingsStore::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

std::optional<std::string> SettingsStore::setAsideCorrupt(const std::string& folder, const std::string& name) {
  if (!isValidName(name)) throw SettingsStoreError("invalid settings store name \"" + name + "\"");
  const std::string path = OS::joinPath(folder, name);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string aside = path + ".corrupt-" + std::to_string(ms);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    throw SettingsStoreError("cannot set aside settings store " + path + ": " + errnoText());
  }
  return aside;
}

}  // namespace VELMOR::SHELL

#include <QByteArray>
#include <QTimer>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "os/FileIo.h"
#include "os/SafeFile.h"
#include "shell/ResourceTable.h"
#include "shell/TextForm.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

namespace fs = std::filesystem;

const Json& options(const Invocation& inv) {
  static const Json empty = Json::object();
  auto it = inv.args.find("options");
  return it != inv.args.end() && it->is_object() ? *it : empty;
}

bool optionFlag(const Invocation& inv, const char* key, bool fallback) {
  const Json& o = options(inv);
  return o.contains(key) && o[key].is_boolean() ? o[key].get<bool>() : fallback;
}

// `binary` of fs:read_file: absent means the base64 answer older pages read.
bool binaryFlag(const Invocation& inv) {
  auto it = inv.args.find("binary");
  if (it == inv.args.end() || it->is_null()) return false;
  if (!it->is_boolean())
    throw CommandError("invalid args for command " + inv.command + ": binary must be true or false");
  return it->get<bool>();
}

// The expiry timer fires a little after the lifetime, so the bytes have surely passed it.
constexpr std::chrono::milliseconds kDropSlack{1000};

struct CheckedPath {
  std::string path;   // checked against the scopes, every link resolved
  std::string given;  // absolute, as the page named it
};

// The checked absolute path an operation may touch; throws "forbidden path: ..." otherwise.
CheckedPath checkPath(Application& app, const Invocation& inv) {
  const std::string given = inv.stringArg("path");
  std::string base;
  const Json& o = options(inv);
  if (o.contains("baseDir") && o["baseDir"].is_string()) {
    base = app.paths().byRole(o["baseDir"].get<std::string>());
    if (base.empty()) throw CommandError("unknown base directory: " + o["baseDir"].get<std::string>());
  }
  if (!inv.scope) throw CommandError("forbidden path: " + given);
  PathCheck check = inv.scope->checkPath(given, base);
  if (!check.allowed) throw CommandError(check.error.empty() ? "forbidden path: " + given : check.error);
  return {check.path, !given.empty() && given[0] == '/' ? given : base + "/" + given};
}

std::string checkedPath(Application& app, const Invocation& inv) { return checkPath(app, inv).path; }

// The path a write acts on. The scope check resolves every link, the last one too;
// a write must see a link at the name itself (and refuse it) instead of writing
// wherever it points. Links in the folders above stay followed.
std::string checkedWritePath(Application& app, const Invocation& inv) {
  const CheckedPath checked = checkPath(app, inv);
  const fs::path given(checked.given);
  std::error_code ec;
  const fs::path at = fs::weakly_canonical(given.parent_path(), ec) / given.filename();
  struct stat st {};
  if (!ec && !given.filename().empty() && ::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return at.string();
  return checked.path;
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Only regular files are read or written (see os/SafeFile.h): nothing a page asks
// for can block a worker, read without end or replace a device node.
std::string readAll(const std::string& path) {
  std::string out;
  if (auto error = OS::readRegularFile(path, &out)) throw CommandError(*error);
  return out;
}

// The same for an answer in text form, which is kept to kMaxTextFormBytes.
std::string readForText(const std::string& path, const std::string& command) {
  std::string out;
  if (auto error = readFileForTextForm(path, command, &out)) throw CommandError(*error);
  return out;
}

void writeAllFd(int fd, const std::string& bytes, const std::string& path) {
  if (!OS::writeAll(fd, bytes)) throw CommandError(systemError("failed to write file", path));
}

void writeFile(const std::string& path, const std::string& bytes, bool append, bool create) {
  if (auto error = OS::writeFileSafely(path, bytes, {.append = append, .create = create})) throw CommandError(*error);
}

std::string decodeBytes(const Invocation& inv, const char* key) {
  auto it = inv.args.find(key);
  if (it == inv.args.end())
    throw CommandError(std::string("invalid args for command ") + inv.command + ": missing required key " + key);
  if (it->is_string()) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(it->get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
      throw CommandError(std::string("invalid args for command ") + inv.command + ": " + key + " is not base64");
    return decoded.decoded.toStdString();
  }
  if (it->is_array()) {  // a plain list of byte values
    std::string out;
    out.reserve(it->size());
    for (const Json& b : *it) {
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
        throw CommandError(std::string("invalid args for command ") + inv.command + ": " + key + " holds a non-byte");
      out.push_back(static_cast<char>(b.get<unsigned>()));
    }
    return out;
  }
  throw CommandError(std::string("invalid args for command ") + inv.command + ": " + key + " must be bytes");
}

std::string encodeBytes(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

double ms(const timespec& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000);
}

struct OpenFile : ResourceTable::Resource {
  int fd = -1;
  std::string path;
  ~OpenFile() override {
    if (fd >= 0) ::close(fd);
  }
};

class FileSystemPlugin : public Plugin {
 public:
  const char* name() const override { return "fs"; }
  bool initialize(Application& app) override {
    Application* a = &app;
    app.addCommand("fs:exists", RunOn::Worker, [a](Invocation& inv) -> Json {
      struct stat st {};
      return ::stat(checkedPath(*a, inv).c_str(), &st) == 0;
    });
    app.addCommand("fs:read_text_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string text = readForText(checkedPath(*a, inv), inv.command);
      return text;  // written out with U+FFFD for bytes that are not UTF-8
    });
    // With `binary: true` the bytes stay here for the page to fetch once as binary
    // (AssetSchemeHandler): base64 inside the bridge's JSON costs the page's thread time that
    // grows with the file, on the path of every score opened.
    app.addCommand("fs:read_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      const bool binary = binaryFlag(inv);
      const std::string path = checkedPath(*a, inv);
      // The base64 answer is made here on the worker, and only for what the bridge carries well.
      if (!binary) return encodeBytes(readForText(path, inv.command));
      std::string bytes = readAll(path);
      const std::size_t length = bytes.size();
      std::string token;
      try {
        token = a->heldBytes().hold(std::move(bytes));
      } catch (const std::runtime_error& e) {
        throw CommandError("failed to read file " + path + ": " + e.what());
      }
      // Bytes nobody fetches are freed once their time is up, not at the next read.
      a->postToMain([a] {
        QTimer::singleShot(a->heldBytes().limits().lifetime + kDropSlack, a, [a] { a->heldBytes().dropExpired(); });
      });
      return Json{{"token", token}, {"length", length}};
    });
    // The end of a log: logs grow without rotation, so only their newest part is read.
    app.addCommand("fs:read_tail", RunOn::Worker, [a](Invocation& inv) -> Json {
      auto it = inv.args.find("maxBytes");
      if (it == inv.args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
          it->get<std::int64_t>() > static_cast<std::int64_t>(kMaxTextFormBytes))
        throw CommandError("invalid args for command fs:read_tail: maxBytes must be a whole number from 0 to " +
                           std::to_string(kMaxTextFormBytes));
      const std::string path = checkedPath(*a, inv);
      std::string tail;
      if (auto error = OS::readRegularFileTail(path, it->get<std::uint64_t>(), &tail)) throw CommandError(*error);
      return encodeBytes(tail);
    });
    app.addCommand("fs:write_text_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string path = checkedWritePath(*a, inv);
      writeFile(path, inv.stringArg("data"), optionFlag(inv, "append", false), optionFlag(inv, "create", true));
      return nullptr;
    });
    app.addCommand("fs:write_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string path = checkedWritePath(*a, inv);
      writeFile(path, decodeBytes(inv, "data"), optionFlag(inv, "append", false), optionFlag(inv, "create", true));
      return nullptr;
    });
    app.addCommand("fs:mkdir", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string path = checkedPath(*a, inv);
      std::error_code ec;
      if (optionFlag(inv, "recursive", false)) {
        fs::create_directories(path, ec);
      } else if (!fs::create_directory(path, ec) && !ec) {
        throw CommandError("failed to create directory " + path + ": it exists");
      }
      if (ec) throw CommandError("failed to create directory " + path + ": " + ec.message());
      return nullptr;
    });
    app.addCommand("fs:read_dir", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string path = checkedPath(*a, inv);
      std::error_code ec;
      Json out = Json::array();
      for (const auto& e : fs::directory_iterator(path, ec)) {
        std::error_code ignored;
        out.push_back(Json{{"name", e.path().filename().string()},
                           {"isDirectory", e.is_directory(ignored)},
                           {"isFile", e.is_regular_file(ignored)},
                           {"isSymlink", e.is_symlink(ignored)}});
      }
      if (ec) throw CommandError("failed to read directory " + path + ": " + ec.message());
      return out;
    });
    app.addCommand("fs:stat", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string path = checkedPath(*a, inv);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) throw CommandError(systemError("failed to get metadata of", path));
      return Json{{"isFile", S_ISREG(st.st_mode)},
                  {"isDirectory", S_ISDIR(st.st_mode)},
                  {"isSymlink", S_ISLNK(st.st_mode)},
                  {"size", static_cast<std::uint64_t>(st.st_size)},
                  {"mtime", ms(st.st_mtim)},
                  {"atime", ms(st.st_atim)},
                  {"birthtime", nullptr},
                  {"readonly", (st.st_mode & S_IWUSR) == 0},
                  {"mode", st.st_mode & 07777},
                  {"uid", st.st_uid},
                  {"gid", st.st_gid}};
    });
    app.addCommand("fs:open", RunOn::Worker, [a](Invocation& inv) -> Json {
      const bool write = optionFlag(inv, "write", false) || optionFlag(inv, "append", false);
      const bool changes = write || optionFlag(inv, "truncate", false) || optionFlag(inv, "create", false) ||
                           optionFlag(inv, "createNew", false);
      std::string path = changes ? checkedWritePath(*a, inv) : checkedPath(*a, inv);
      const bool read = optionFlag(inv, "read", !write);
      int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
      if (optionFlag(inv, "append", false)) flags |= O_APPEND;
      if (optionFlag(inv, "truncate", false)) flags |= O_TRUNC;
      if (optionFlag(inv, "create", false)) flags |= O_CREAT;
      if (optionFlag(inv, "createNew", false)) flags |= O_CREAT | O_EXCL;
      auto file = std::make_shared<OpenFile>();
      file->path = path;
      std::string error;
      file->fd = OS::openRegularFile(path, flags, &error);
      if (file->fd < 0) throw CommandError(error);
      return ResourceTable::global().add(file);
    });
    app.addCommand("fs:write", RunOn::Worker, [](Invocation& inv) -> Json {
      auto file = ResourceTable::global().get<OpenFile>(static_cast<std::uint64_t>(inv.numberArg("rid")));
      if (!file) throw CommandError("no such file handle");
      std::string bytes = decodeBytes(inv, "data");
      writeAllFd(file->fd, bytes, file->path);
      return bytes.size();
    });
    return true;
  }
};
}  // namespace

std::unique_ptr<Plugin> fileSystemPlugin() { return std::make_unique<FileSystemPlugin>(); }

}  // namespace VELMOR::SHELL

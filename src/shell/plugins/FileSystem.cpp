/*
 * Provides the "fs:" commands, which run on worker threads and report failures by throwing
 * CommandError. Commands that take a path pass it through checkedPath first and then work on the
 * path that returns, not on the caller's text. Whole-file commands open, transfer and close within
 * one call. fs:open instead leaves an OpenFile in the global ResourceTable and answers with its
 * id, which fs:write takes as "rid". Binary data leaves as base64 and arrives as base64 or as a
 * list of byte values.
 */
#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/ResourceTable.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

namespace fs = std::filesystem;

const Json& options(const Invocation& inv) {
  static const Json empty = Json::object();
  auto it = inv.args.find("options");
  return it != inv.args.end() && it->is_object() ? *it : empty;
}

// A value of another type counts as absent: "append": 1 gives the fallback, not true. The contains
// test must come first, as operator[] on a const Json needs an existing key.
bool optionFlag(const Invocation& inv, const char* key, bool fallback) {
  const Json& o = options(inv);
  return o.contains(key) && o[key].is_boolean() ? o[key].get<bool>() : fallback;
}

// The checked absolute path an operation may touch; throws "forbidden path: ..." otherwise.
std::string checkedPath(Application& app, const Invocation& inv) {
  const std::string given = inv.stringArg("path");
  std::string base;
  const Json& o = options(inv);
  if (o.contains("baseDir") && o["baseDir"].is_string()) {
    base = app.paths().byRole(o["baseDir"].get<std::string>());
    if (base.empty()) throw CommandError("unknown base directory: " + o["baseDir"].get<std::string>());
  }
  // An invocation without a scope may touch no path at all.
  if (!inv.scope) throw CommandError("forbidden path: " + given);
  PathCheck check = inv.scope->checkPath(given, base);
  if (!check.allowed) throw CommandError(check.error.empty() ? "forbidden path: " + given : check.error);
  return check.path;
}

// Reads errno, so it has to be called while errno still holds the failed system call's code.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string readAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CommandError(systemError("failed to open file", path));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw CommandError(systemError("failed to read file", path));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped: if 4 of 10
// bytes are taken, the next call offers 6 from offset 4. The descriptor stays open on failure;
// closing it is the caller's job.
void writeAllFd(int fd, const std::string& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CommandError(systemError("failed to write file", path));
    done += static_cast<std::size_t>(n);
  }
}

// Without append, the old contents are gone as soon as the open succeeds, before the first new
// byte is written. Mode 0644, reduced by the umask, matters only when the file is created.
void writeFile(const std::string& path, const std::string& bytes, bool append, bool create) {
  int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (create ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) throw CommandError(systemError("failed to open file", path));
  try {
    writeAllFd(fd, bytes, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // close can be the first call to report a failed write on some file systems, so its result
  // counts as part of the write.
  if (::close(fd) != 0) throw CommandError(systemError("failed to write file", path));
}

// Turns an argument into raw bytes: the string "SGk=" and the list [72, 105] both give "Hi".
// Decoding is strict, so a character outside the base64 alphabet is an error and is not skipped.
// Negative numbers and fractions in a list are refused, as is 256.
std::string decodeBytes(const Invocation& inv, const char* key) {
  auto it = inv.args.find(key);
  if (it == inv.args.end()) throw CommandError(std::string("invalid args for command ") + inv.command + ": missing required key " + key);
  if (it->is_string()) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(it->get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw CommandError(std::string("invalid args for command ") + inv.command + ": " + key + " is not base64");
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

std::string encodeBytes(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Milliseconds since the epoch. The integer division drops anything below a millisecond: 1 s and
// 1999999 ns give 1001.
double ms(const timespec& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000); }

// Owns the descriptor and closes it when the last reference goes. The -1 marks a file that was not
// opened, so fs:open can throw after a failed open without a stray close. The path is kept for
// error messages.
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
      struct stat st{};
      // stat follows links, so a link whose target is gone counts as not existing. Any other stat
      // failure also gives false, while a forbidden path throws.
      return ::stat(checkedPath(*a, inv).c_str(), &st) == 0;
    });
    app.addCommand("fs:read_text_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string text = readAll(checkedPath(*a, inv));
      return text;  // written out with U+FFFD for bytes that are not UTF-8
    });
    app.addCommand("fs:read_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      return encodeBytes(readAll(checkedPath(*a, inv)));
    });
    app.addCommand("fs:write_text_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string path = checkedPath(*a, inv);
      writeFile(path, inv.stringArg("data"), optionFlag(inv, "append", false), optionFlag(inv, "create", true));
      return nullptr;
    });
    app.addCommand("fs:write_file", RunOn::Worker, [a](Invocation& inv) -> Json {
      std::string path = checkedPath(*a, inv);
      // The data is decoded before writeFile runs, so malformed bytes are reported without
      // truncating the file.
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
        // The type tests get their own error code, so an entry that vanishes during the listing
        // just reports false. The first two follow links and the last does not: a link to a
        // directory is both isDirectory and isSymlink.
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
      struct stat st{};
      // lstat describes a link itself, so for one isFile and isDirectory are both false.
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
      std::string path = checkedPath(*a, inv);
      const bool write = optionFlag(inv, "write", false) || optionFlag(inv, "append", false);
      // Reading is the default only when no writing was asked for. {"append": true} alone opens
      // write-only, and {"read": true, "write": true} opens for both.
      const bool read = optionFlag(inv, "read", !write);
      int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
      if (optionFlag(inv, "append", false)) flags |= O_APPEND;
      if (optionFlag(inv, "truncate", false)) flags |= O_TRUNC;
      if (optionFlag(inv, "create", false)) flags |= O_CREAT;
      // O_EXCL makes the open fail if the path already exists.
      if (optionFlag(inv, "createNew", false)) flags |= O_CREAT | O_EXCL;
      auto file = std::make_shared<OpenFile>();
      file->path = path;
      file->fd = ::open(path.c_str(), flags, 0644);
      if (file->fd < 0) throw CommandError(systemError("failed to open file", path));
      return ResourceTable::global().add(file);
    });
    app.addCommand("fs:write", RunOn::Worker, [](Invocation& inv) -> Json {
      // There is no path check here because fs:open made it before the handle existed. A handle
      // opened only for reading is found too, but its write then fails.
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

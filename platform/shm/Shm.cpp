#include "shm/Shm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "os/FileIo.h"
#include "os/UserPaths.h"
#include "shm/ServiceLayout.h"

namespace VELMOR::SHM {

using namespace LAYOUT;

const char* errorName(ErrorCode code) {
  switch (code) {
    case ErrorCode::None: return "none";
    case ErrorCode::InvalidRoot: return "invalid_root";
    case ErrorCode::InvalidServiceName: return "invalid_service_name";
    case ErrorCode::InvalidPayloadType: return "invalid_payload_type";
    case ErrorCode::InvalidOptions: return "invalid_options";
    case ErrorCode::NodeCreateFailed: return "node_create_failed";
    case ErrorCode::ServiceMissing: return "service_missing";
    case ErrorCode::ServiceIncompatible: return "service_incompatible";
    case ErrorCode::ServiceCorrupt: return "service_corrupt";
    case ErrorCode::ServiceIoFailed: return "service_io_failed";
    case ErrorCode::PublisherExists: return "publisher_exists";
    case ErrorCode::SubscribersExhausted: return "subscribers_exhausted";
    case ErrorCode::SubscriberSlotBusy: return "subscriber_slot_busy";
    case ErrorCode::PayloadSizeMismatch: return "payload_size_mismatch";
    case ErrorCode::TooManyHeldSamples: return "too_many_held_samples";
    case ErrorCode::UnknownSample: return "unknown_sample";
    case ErrorCode::Disconnected: return "disconnected";
  }
  return "unknown_error";
}

std::string Error::message() const {
  std::string text = errorName(code);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

// One mapped service file, shared by the service handle and its ports.
struct Mapping {
  std::uint8_t* base = nullptr;
  std::size_t size = 0;
  Layout layout{};
  ~Mapping() {
    if (base) ::munmap(base, size);
  }
  FileHeader& header() const { return *reinterpret_cast<FileHeader*>(base); }
  std::uint8_t* region(std::uint32_t i) const { return base + layout.regionOffset + layout.regionStride * i; }
  RegionControl& control(std::uint32_t i) const { return *reinterpret_cast<RegionControl*>(region(i)); }
  std::uint32_t* queue(std::uint32_t i) const {
    return reinterpret_cast<std::uint32_t*>(region(i) + layout.queueOffset);
  }
  std::uint32_t* freeList(std::uint32_t i) const {
    return reinterpret_cast<std::uint32_t*>(region(i) + layout.freeOffset);
  }
  std::uint8_t* sample(std::uint32_t i, std::uint32_t slot) const {
    return region(i) + layout.samplesOffset + layout.sampleStride * slot;
  }
};

namespace {

Error fail(ErrorCode code, std::string detail = {}) { return Error{code, std::move(detail)}; }

std::string sysText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool processAlive(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot.
bool processStartTime(pid_t pid, unsigned long long& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  if (!p) return false;
  ++p;
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
    if (!*p) return false;
  }
  return std::sscanf(p, " %llu", &start) == 1;
}

// Opens a folder of the user without following a link and checks that it is private.
int openPrivateDir(int parentFd, const char* name, std::string& why) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = sysText(name);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    why = std::string(name) + ": not a private folder of this user";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool validTypeName(const std::string& name) {
  if (name.empty() || name.size() >= kTypeNameCapacity) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

Error checkId(const ServiceId& id) {
  if (Service::fileNameFor(id.name).empty()) return fail(ErrorCode::InvalidServiceName, "\"" + id.name + "\"");
  if (!validTypeName(id.payloadTypeName)) return fail(ErrorCode::InvalidPayloadType, "bad type name");
  if (!computeLayout(id.payloadSize, id.payloadAlignment, 1, 1, 1)) {
    return fail(ErrorCode::InvalidPayloadType,
                "size " + std::to_string(id.payloadSize) + ", alignment " + std::to_string(id.payloadAlignment));
  }
  return {};
}

std::string describe(const char* name, std::uint64_t size, std::uint64_t align) {
  return std::string(name) + " (size " + std::to_string(size) + ", alignment " + std::to_string(align) + ")";
}

// Checks every field of a mapped file against itself and the file size.
Error validateHeader(const FileHeader& h, std::size_t fileSize, Layout& out) {
  if (atom(const_cast<std::uint64_t&>(h.magic)).load(std::memory_order_acquire) != kMagic) {
    return fail(ErrorCode::ServiceCorrupt, "not a service file");
  }
  if (h.version != kVersion) return fail(ErrorCode::ServiceIncompatible, "layout version " + std::to_string(h.version));
  if (h.headerSize != sizeof(FileHeader)) return fail(ErrorCode::ServiceCorrupt, "header size");
  if (std::memchr(h.typeName, '\0', kTypeNameCapacity) == nullptr) return fail(ErrorCode::ServiceCorrupt, "type name");
  const auto l = computeLayout(h.payloadSize, h.payloadAlignment, h.bufferCapacity, h.maxSubscribers, h.maxHeld);
  if (!l || l->slots != h.slotsPerSubscriber || l->sampleStride != h.sampleStride ||
      l->regionOffset != h.regionOffset || l->regionStride != h.regionStride || l->totalSize != h.totalSize) {
    return fail(ErrorCode::ServiceCorrupt, "inconsistent layout fields");
  }
  if (h.totalSize != fileSize) {
    return fail(ErrorCode::ServiceCorrupt,
                "file holds " + std::to_string(fileSize) + " bytes, header says " + std::to_string(h.totalSize));
  }
  out = *l;
  return {};
}

Error checkIdentity(const FileHeader& h, const ServiceId& id, const ServiceOptions* required) {
  if (id.payloadTypeName != h.typeName || id.payloadSize != h.payloadSize ||
      id.payloadAlignment != h.payloadAlignment) {
    return fail(ErrorCode::ServiceIncompatible,
                "service \"" + id.name + "\" carries " + describe(h.typeName, h.payloadSize, h.payloadAlignment) +
                    ", requested " + describe(id.payloadTypeName.c_str(), id.payloadSize, id.payloadAlignment));
  }
  if (required && (h.bufferCapacity < required->subscriberBufferSize || h.maxSubscribers < required->maxSubscribers ||
                   h.maxHeld < required->maxHeldSamples)) {
    return fail(ErrorCode::ServiceIncompatible,
                "service \"" + id.name + "\" has subscriber buffer " + std::to_string(h.bufferCapacity) + ", " +
                    std::to_string(h.maxSubscribers) + " subscribers, " + std::to_string(h.maxHeld) +
                    " held samples; requested " + std::to_string(required->subscriberBufferSize) + ", " +
                    std::to_string(required->maxSubscribers) + ", " + std::to_string(required->maxHeldSamples));
  }
  return {};
}

// Maps an open service file after checking what kind of file it is.
Result<std::shared_ptr<Mapping>> mapExisting(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(ErrorCode::ServiceIoFailed, sysText("fstat"));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return fail(ErrorCode::ServiceCorrupt, "not a private regular file of this user");
  }
  if (static_cast<std::uint64_t>(st.st_size) < sizeof(FileHeader)) {
    return fail(ErrorCode::ServiceCorrupt, "truncated (" + std::to_string(st.st_size) + " bytes)");
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) return fail(ErrorCode::ServiceCorrupt, "oversized file");
  auto map = std::make_shared<Mapping>();
  void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail(ErrorCode::ServiceIoFailed, sysText("mmap"));
  map->base = static_cast<std::uint8_t*>(p);
  map->size = static_cast<std::size_t>(st.st_size);
  if (Error e = validateHeader(map->header(), map->size, map->layout); e.code != ErrorCode::None) return e;
  return map;
}

std::atomic<std::uint64_t> gFileCounter{0};

}  // namespace

// ---------------------------------------------------------------- Node

Result<Node> Node::create(const Config& config) {
  const std::string& root = config.rootDirectory;
  if (root.empty() || root.front() != '/' || root.size() >= 4000) {
    return fail(ErrorCode::InvalidRoot, "root must be an absolute path: \"" + root + "\"");
  }
  if (!OS::makeDirectories(root)) return fail(ErrorCode::InvalidRoot, sysText(root.c_str()));
  Node node;
  node.root_ = root;
  std::string why;
  node.rootFd_ = openPrivateDir(AT_FDCWD, root.c_str(), why);
  if (node.rootFd_ < 0) return fail(ErrorCode::InvalidRoot, why);
  for (const char* sub : {"nodes", "services"}) {
    if (::mkdirat(node.rootFd_, sub, 0700) != 0 && errno != EEXIST) return fail(ErrorCode::InvalidRoot, sysText(sub));
    const int fd = openPrivateDir(node.rootFd_, sub, why);
    if (fd < 0) return fail(ErrorCode::InvalidRoot, why);
    (sub[0] == 'n' ? node.nodesFd_ : node.servicesFd_) = fd;
  }

  unsigned long long start = 0;
  if (!processStartTime(::getpid(), start)) return fail(ErrorCode::NodeCreateFailed, "own start time unreadable");
  const std::string contents = "pid " + std::to_string(::getpid()) + " start " + std::to_string(start) + "\n";
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(gFileCounter.fetch_add(1)) + ".node";
    const int fd = ::openat(node.nodesFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // left by an earlier process with our pid
      return fail(ErrorCode::NodeCreateFailed, sysText(name.c_str()));
    }
    const bool written = OS::writeAll(fd, contents);
    ::close(fd);
    if (!written) {
      ::unlinkat(node.nodesFd_, name.c_str(), 0);
      return fail(ErrorCode::NodeCreateFailed, sysText(name.c_str()));
    }
    node.entryPath_ = OS::joinPath(OS::joinPath(root, "nodes"), name);
    return node;
  }
  return fail(ErrorCode::NodeCreateFailed, "no free node entry name");
}

Node::Node(Node&& other) noexcept { *this = std::move(other); }

Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    close();
    root_ = std::move(other.root_);
    entryPath_ = std::move(other.entryPath_);
    rootFd_ = std::exchange(other.rootFd_, -1);
    nodesFd_ = std::exchange(other.nodesFd_, -1);
    servicesFd_ = std::exchange(other.servicesFd_, -1);
    other.entryPath_.clear();
  }
  return *this;
}

Node::~Node() { close(); }

void Node::close() {
  if (nodesFd_ >= 0 && !entryPath_.empty()) {
    const std::string name = entryPath_.substr(entryPath_.rfind('/') + 1);
    ::unlinkat(nodesFd_, name.c_str(), 0);
  }
  for (int* fd : {&rootFd_, &nodesFd_, &servicesFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  entryPath_.clear();
}

namespace {

// The pid an entry's name begins with ("<pid>-<n>.node"), 0 when it names none.
pid_t pidOfEntryName(const char* name) {
  const char* p = std::strrchr(name, '/');
  p = p != nullptr ? p + 1 : name;
  long long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid <= std::numeric_limits<pid_t>::max()) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-' || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return 0;
  return static_cast<pid_t>(pid);
}

bool entryIsStaleAt(int dirFd, const char* name) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  struct stat st {};
  char buf[128] = {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t n = regular ? ::read(fd, buf, sizeof buf - 1) : -1;
  ::close(fd);
  int pid = 0;
  unsigned long long start = 0, now = 0;
  if (!regular) return true;
  if (n > 0 && std::sscanf(buf, "pid %d start %llu", &pid, &start) == 2 && pid > 0) {
    return !processStartTime(pid, now) || now != start;
  }
  // A node being created is empty (or half written) for a moment: while the
  // process its name gives is alive, the entry is taken for that node's.
  const pid_t owner = pidOfEntryName(name);
  return owner == 0 || !processStartTime(owner, now);
}

}  // namespace

bool nodeEntryIsStale(const std::string& entryPath) { return entryIsStaleAt(AT_FDCWD, entryPath.c_str()); }

std::size_t sweepStaleNodes(const Config& config) {
  std::string why;
  const int rootFd = openPrivateDir(AT_FDCWD, config.rootDirectory.c_str(), why);
  if (rootFd < 0) return 0;
  const int nodesFd = openPrivateDir(rootFd, "nodes", why);
  ::close(rootFd);
  if (nodesFd < 0) return 0;
  std::size_t removed = 0;
  DIR* dir = ::fdopendir(::dup(nodesFd));
  if (dir) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name.size() < 6 || name.substr(name.size() - 5) != ".node") continue;
      struct stat st {};
      if (::fstatat(nodesFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (entryIsStaleAt(nodesFd, e->d_name) && ::unlinkat(nodesFd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
  }
  ::close(nodesFd);
  return removed;
}

// ---------------------------------------------------------------- Service

std::string Service::fileNameFor(std::string_view serviceName) {
  if (serviceName.empty() || serviceName.size() > 200) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < serviceName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(serviceName[i]);
    if (c < 0x20 || c > 0x7e) return {};
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += ".service";
  return out.size() <= 250 ? out : std::string();
}

Result<Service> Service::openOnly(Node& node, const ServiceId& id, const ServiceOptions* required) {
  if (Error e = checkId(id); e.code != ErrorCode::None) return e;
  if (node.servicesFd_ < 0) return fail(ErrorCode::InvalidRoot, "node is closed");
  const std::string file = fileNameFor(id.name);
  const int fd = ::openat(node.servicesFd_, file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return fail(ErrorCode::ServiceMissing, "\"" + id.name + "\"");
    return fail(ErrorCode::ServiceIoFailed, sysText(file.c_str()));
  }
  auto mapped = mapExisting(fd);
  ::close(fd);
  if (!mapped) return mapped.error();
  if (Error e = checkIdentity(mapped.value()->header(), id, required); e.code != ErrorCode::None) return e;
  Service service;
  service.id_ = id;
  service.path_ = OS::joinPath(OS::joinPath(node.root_, "services"), file);
  service.map_ = mapped.take();
  return service;
}

Result<Service> Service::openOrCreate(Node& node, const ServiceId& id, const ServiceOptions& options) {
  if (Error e = checkId(id); e.code != ErrorCode::None) return e;
  const auto layout = computeLayout(id.payloadSize, id.payloadAlignment, options.subscriberBufferSize,
                                    options.maxSubscribers, options.maxHeldSamples);
  if (!layout) return fail(ErrorCode::InvalidOptions, "limits out of range or file too large");
  if (node.servicesFd_ < 0) return fail(ErrorCode::InvalidRoot, "node is closed");
  const std::string file = fileNameFor(id.name);

  for (int attempt = 0; attempt < 4; ++attempt) {
    auto existing = openOnly(node, id, &options);
    if (existing || existing.error().code != ErrorCode::ServiceMissing) return existing;

    // Build the whole file under a private name, then link it into place, so
    // that nobody ever opens a half-written service.
    const std::string tmp = ".new-" + std::to_string(::getpid()) + "-" + std::to_string(gFileCounter.fetch_add(1));
    const int fd = ::openat(node.servicesFd_, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(ErrorCode::ServiceIoFailed, sysText(tmp.c_str()));
    auto cleanup = [&] {
      ::close(fd);
      ::unlinkat(node.servicesFd_, tmp.c_str(), 0);
    };
    if (const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(layout->totalSize)); rc != 0) {
      errno = rc;
      Error e = fail(ErrorCode::ServiceIoFailed, sysText("allocate"));
      cleanup();
      return e;
    }
    auto map = std::make_shared<Mapping>();
    void* p = ::mmap(nullptr, layout->totalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      Error e = fail(ErrorCode::ServiceIoFailed, sysText("mmap"));
      cleanup();
      return e;
    }
    map->base = static_cast<std::uint8_t*>(p);
    map->size = layout->totalSize;
    map->layout = *layout;
    FileHeader& h = map->header();
    h.version = kVersion;
    h.headerSize = sizeof(FileHeader);
    std::memcpy(h.typeName, id.payloadTypeName.c_str(), id.payloadTypeName.size() + 1);
    h.payloadSize = id.payloadSize;
    h.payloadAlignment = id.payloadAlignment;
    h.bufferCapacity = options.subscriberBufferSize;
    h.maxSubscribers = options.maxSubscribers;
    h.maxHeld = options.maxHeldSamples;
    h.slotsPerSubscriber = layout->slots;
    h.sampleStride = layout->sampleStride;
    h.regionOffset = layout->regionOffset;
    h.regionStride = layout->regionStride;
    h.totalSize = layout->totalSize;
    atom(h.magic).store(kMagic, std::memory_order_release);

    const int linked = ::linkat(node.servicesFd_, tmp.c_str(), node.servicesFd_, file.c_str(), 0);
    const int linkErrno = errno;
    cleanup();
    if (linked == 0) {
      Service service;
      service.id_ = id;
      service.path_ = OS::joinPath(OS::joinPath(node.root_, "services"), file);
      service.map_ = std::move(map);
      return service;
    }
    if (linkErrno != EEXIST) {
      errno = linkErrno;
      return fail(ErrorCode::ServiceIoFailed, sysText(file.c_str()));
    }
    // Another process created it first: open theirs.
  }
  return fail(ErrorCode::ServiceIoFailed, "service appeared and vanished repeatedly");
}

Service::Service(Service&&) noexcept = default;
Service& Service::operator=(Service&&) noexcept = default;
Service::~Service() = default;

ServiceOptions Service::limits() const {
  const FileHeader& h = map_->header();
  return ServiceOptions{h.bufferCapacity, h.maxSubscribers, h.maxHeld};
}

// ---------------------------------------------------------------- Publisher

Result<Publisher> Service::createPublisher() {
  std::uint32_t& field = map_->header().publisherPid;
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::uint32_t current = atom(field).load(std::memory_order_acquire);
  for (;;) {
    if (current != 0 && processAlive(current)) {
      return fail(ErrorCode::PublisherExists,
                  "service \"" + id_.name + "\" has a publisher in process " + std::to_string(current));
    }
    if (atom(field).compare_exchange_strong(current, self, std::memory_order_acq_rel)) break;
  }
  Publisher publisher;
  publisher.map_ = map_;
  return publisher;
}

Publisher::Publisher(Publisher&&) noexcept = default;
Publisher& Publisher::operator=(Publisher&& other) noexcept {
  if (this != &other) {
    Publisher dropped(std::move(*this));
    map_ = std::move(other.map_);
    sent_ = other.sent_;
  }
  return *this;
}

Publisher::~Publisher() {
  if (!map_) return;
  auto self = static_cast<std::uint32_t>(::getpid());
  atom(map_->header().publisherPid).compare_exchange_strong(self, 0, std::memory_order_acq_rel);
}

ErrorCode Publisher::send(const void* data, std::size_t size) noexcept {
  const Mapping& m = *map_;
  const FileHeader& h = m.header();
  if (size != h.payloadSize) return ErrorCode::PayloadSizeMismatch;
  const std::uint32_t n = h.bufferCapacity;
  const std::uint32_t slots = m.layout.slots;
  ErrorCode result = ErrorCode::None;
  for (std::uint32_t i = 0; i < h.maxSubscribers; ++i) {
    RegionControl& c = m.control(i);
    // The busy flag and the state are a pair: a subscriber reclaiming this region
    // changes the state first and then waits for the flag (both sequentially consistent).
    atom(c.publisherBusy).store(1, std::memory_order_seq_cst);
    if (atom(c.state).load(std::memory_order_seq_cst) != Active) {
      atom(c.publisherBusy).store(0, std::memory_order_release);
      continue;
    }
    std::uint32_t* queue = m.queue(i);
    std::uint32_t* freeList = m.freeList(i);
    std::uint32_t slot = c.spare;
    if (slot < slots) {
      c.spare = kNoSlot;
    } else {
      const std::uint64_t fr = c.freeRead;
      const std::uint64_t fw = atom(c.freeWrite).load(std::memory_order_acquire);
      if (fw - fr > slots) {
        result = ErrorCode::ServiceCorrupt;
        atom(c.publisherBusy).store(0, std::memory_order_release);
        continue;
      }
      if (fw != fr) {
        slot = atom(freeList[fr % slots]).load(std::memory_order_relaxed);
        atom(c.freeRead).store(fr + 1, std::memory_order_release);
      } else {
        // No free slot: a publisher that died between taking a slot and queueing
        // it kept one. Reuse the oldest queued sample's slot instead.
        std::uint64_t oldest = atom(c.tail).load(std::memory_order_acquire);
        const std::uint64_t queued = c.head;
        slot = kNoSlot;
        while (queued - oldest <= n && queued != oldest) {
          if (atom(c.tail).compare_exchange_weak(oldest, oldest + 1, std::memory_order_acq_rel)) {
            slot = atom(queue[oldest % n]).load(std::memory_order_relaxed);
            atom(c.dropped).store(c.dropped + 1, std::memory_order_relaxed);
            break;
          }
        }
      }
      if (slot >= slots) {
        result = ErrorCode::ServiceCorrupt;
        atom(c.publisherBusy).store(0, std::memory_order_release);
        continue;
      }
    }
    std::memcpy(m.sample(i, slot), data, size);

    const std::uint64_t head = c.head;
    std::uint32_t buffer = c.bufferSize;
    if (buffer == 0 || buffer > n) buffer = n;
    std::uint64_t tail = atom(c.tail).load(std::memory_order_acquire);
    bool sane = head - tail <= n;
    // Full: take the oldest sample back, unless the subscriber takes it first.
    while (sane && head - tail >= buffer) {
      if (atom(c.tail).compare_exchange_weak(tail, tail + 1, std::memory_order_acq_rel)) {
        const std::uint32_t old = atom(queue[tail % n]).load(std::memory_order_relaxed);
        if (old < slots) c.spare = old;
        atom(c.dropped).store(c.dropped + 1, std::memory_order_relaxed);
        break;
      }
      sane = head - tail <= n;
    }
    if (!sane) {
      c.spare = slot;
      result = ErrorCode::ServiceCorrupt;
      atom(c.publisherBusy).store(0, std::memory_order_release);
      continue;
    }
    atom(queue[head % n]).store(slot, std::memory_order_relaxed);
    atom(c.head).store(head + 1, std::memory_order_release);
    atom(c.publisherBusy).store(0, std::memory_order_release);
  }
  if (result == ErrorCode::None) ++sent_;
  return result;
}

SubscriberStatus Publisher::subscribers() const {
  const Mapping& m = *map_;
  const FileHeader& h = m.header();
  SubscriberStatus status;
  bool first = true;
  for (std::uint32_t i = 0; i < h.maxSubscribers; ++i) {
    RegionControl& c = m.control(i);
    status.connections += atom(c.generation).load(std::memory_order_acquire);
    // The same hand-shake as send(): a subscriber reclaiming the region waits
    // for the busy flag before it resets the counters read here.
    atom(c.publisherBusy).store(1, std::memory_order_seq_cst);
    if (atom(c.state).load(std::memory_order_seq_cst) == Active &&
        processAlive(atom(c.ownerPid).load(std::memory_order_relaxed))) {
      ++status.connected;
      std::uint32_t buffer = c.bufferSize;
      if (buffer == 0 || buffer > h.bufferCapacity) buffer = h.bufferCapacity;
      const std::uint64_t queued = c.head - atom(c.tail).load(std::memory_order_acquire);
      const std::uint32_t room = queued >= buffer ? 0 : static_cast<std::uint32_t>(buffer - queued);
      status.room = first ? room : std::min(status.room, room);
      first = false;
      status.lost += atom(c.dropped).load(std::memory_order_relaxed);
    }
    atom(c.publisherBusy).store(0, std::memory_order_release);
  }
  return status;
}

// ---------------------------------------------------------------- Subscriber

Result<Subscriber> Service::createSubscriber(std::uint32_t bufferSize) {
  const Mapping& m = *map_;
  const FileHeader& h = m.header();
  if (bufferSize == 0 || bufferSize > h.bufferCapacity) {
    return fail(ErrorCode::InvalidOptions, "buffer of " + std::to_string(bufferSize) +
                                               " samples; the service allows 1 to " + std::to_string(h.bufferCapacity));
  }
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::uint32_t index = h.maxSubscribers;
  for (int pass = 0; pass < 2 && index == h.maxSubscribers; ++pass) {
    for (std::uint32_t i = 0; i < h.maxSubscribers; ++i) {
      RegionControl& c = m.control(i);
      std::uint32_t state = atom(c.state).load(std::memory_order_acquire);
      // First pass: free regions only; second: active regions whose owner is gone
      // (a region being claimed belongs to a live claimer and is never taken).
      const bool take = pass == 0 ? state == Free
                                  : state == Active && !processAlive(atom(c.ownerPid).load(std::memory_order_relaxed));
      if (take && atom(c.state).compare_exchange_strong(state, Claiming, std::memory_order_seq_cst)) {
        index = i;
        break;
      }
    }
  }
  if (index == h.maxSubscribers) {
    return fail(ErrorCode::SubscribersExhausted,
                "service \"" + id_.name + "\" has " + std::to_string(h.maxSubscribers) + " live subscribers");
  }
  RegionControl& c = m.control(index);
  for (int waited = 0; atom(c.publisherBusy).load(std::memory_order_seq_cst) != 0; ++waited) {
    if (!processAlive(atom(m.header().publisherPid).load(std::memory_order_acquire))) break;  // left mid-send
    if (waited == 200) {
      atom(c.state).store(Free, std::memory_order_seq_cst);
      return fail(ErrorCode::SubscriberSlotBusy, "the publisher did not leave the region");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::uint32_t slots = m.layout.slots;
  c.publisherBusy = 0;
  atom(c.ownerPid).store(self, std::memory_order_relaxed);
  atom(c.generation).fetch_add(1, std::memory_order_acq_rel);  // publishers count connections by it
  c.bufferSize = bufferSize;
  c.head = 0;
  c.dropped = 0;
  c.spare = kNoSlot;
  c.tail = 0;
  c.freeRead = 0;
  c.freeWrite = slots;
  std::uint32_t* freeList = m.freeList(index);
  for (std::uint32_t s = 0; s < slots; ++s) freeList[s] = s;
  Subscriber subscriber;
  subscriber.map_ = map_;
  subscriber.index_ = index;
  subscriber.generation_ = c.generation;
  subscriber.bufferSize_ = bufferSize;
  subscriber.held_.assign(slots, 0);
  atom(c.state).store(Active, std::memory_order_seq_cst);
  return subscriber;
}

Subscriber::Subscriber(Subscriber&&) noexcept = default;
Subscriber& Subscriber::operator=(Subscriber&& other) noexcept {
  if (this != &other) {
    close();
    map_ = std::move(other.map_);
    index_ = other.index_;
    generation_ = other.generation_;
    bufferSize_ = other.bufferSize_;
    heldCount_ = other.heldCount_;
    held_ = std::move(other.held_);
  }
  return *this;
}

Subscriber::~Subscriber() { close(); }

void Subscriber::close() noexcept {
  if (!map_) return;
  RegionControl& c = map_->control(index_);
  std::uint32_t active = Active;
  if (c.generation == generation_ &&
      atom(c.ownerPid).load(std::memory_order_relaxed) == static_cast<std::uint32_t>(::getpid())) {
    atom(c.state).compare_exchange_strong(active, Free, std::memory_order_seq_cst);
  }
  map_.reset();
}

Receipt Subscriber::receive() noexcept {
  Receipt r;
  const Mapping& m = *map_;
  RegionControl& c = m.control(index_);
  if (atom(c.state).load(std::memory_order_acquire) != Active ||
      atom(c.generation).load(std::memory_order_relaxed) != generation_) {
    r.status = ReceiveStatus::Failed;
    r.error = ErrorCode::Disconnected;
    return r;
  }
  const FileHeader& h = m.header();
  if (heldCount_ >= h.maxHeld) {
    r.status = ReceiveStatus::Failed;
    r.error = ErrorCode::TooManyHeldSamples;
    return r;
  }
  const std::uint32_t n = h.bufferCapacity;
  // Each failed claim means the publisher dropped the oldest sample meanwhile; after
  // a bounded number of those the call reports nothing rather than spin.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint64_t tail = atom(c.tail).load(std::memory_order_acquire);
    const std::uint64_t head = atom(c.head).load(std::memory_order_acquire);
    if (head == tail) return r;  // Empty
    if (head - tail > n) {
      // Only a tail that did not move around the head load proves a broken queue.
      if (atom(c.tail).load(std::memory_order_acquire) != tail) continue;
      r.status = ReceiveStatus::Failed;
      r.error = ErrorCode::ServiceCorrupt;
      return r;
    }
    // Read the slot number before claiming it: once the tail moves on, the
    // publisher may reuse this queue position.
    const std::uint32_t slot = atom(m.queue(index_)[tail % n]).load(std::memory_order_relaxed);
    if (!atom(c.tail).compare_exchange_strong(tail, tail + 1, std::memory_order_acq_rel)) continue;
    if (slot >= m.layout.slots || held_[slot]) {
      r.status = ReceiveStatus::Failed;
      r.error = ErrorCode::ServiceCorrupt;
      return r;
    }
    held_[slot] = 1;
    ++heldCount_;
    r.status = ReceiveStatus::Sample;
    r.sample.data_ = m.sample(index_, slot);
    r.sample.size_ = h.payloadSize;
    r.sample.slot_ = slot;
    return r;
  }
  return r;  // still contended: nothing this time
}

ErrorCode Subscriber::release(const SampleView& sample) noexcept {
  const Mapping& m = *map_;
  const std::uint32_t slot = sample.slot_;
  if (sample.data_ == nullptr || slot >= held_.size() || !held_[slot] || sample.data_ != m.sample(index_, slot)) {
    return ErrorCode::UnknownSample;
  }
  held_[slot] = 0;
  --heldCount_;
  RegionControl& c = m.control(index_);
  if (c.generation != generation_) return ErrorCode::Disconnected;
  const std::uint32_t slots = m.layout.slots;
  const std::uint64_t fw = c.freeWrite;
  atom(m.freeList(index_)[fw % slots]).store(slot, std::memory_order_relaxed);
  atom(c.freeWrite).store(fw + 1, std::memory_order_release);
  return ErrorCode::None;
}

std::uint64_t Subscriber::droppedSamples() const noexcept {
  return atom(map_->control(index_).dropped).load(std::memory_order_relaxed);
}

}  // namespace VELMOR::SHM

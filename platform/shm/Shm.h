#pragma once

// Velmor's shared-memory publish/subscribe layer.
//
// Everything lives under one private root folder (0700, owned by the user):
//   <root>/nodes/<pid>-<n>.node      one entry per node, holding the owner's pid and start time
//   <root>/services/<name>.service   one mapped file per publish/subscribe service
//
// A service file holds a header (magic, layout version, payload type name, size,
// alignment, limits) and one region per subscriber: a queue of sample slot numbers
// with drop-oldest overflow, a free list, and the sample slots themselves. There is
// at most one publisher per service; it copies each sample into every connected
// subscriber's region. send(), receive() and release() never block, never take a
// lock and never allocate; they only touch atomics and the mapping.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace VELMOR::SHM {

enum class ErrorCode : std::uint32_t {
  None = 0,
  InvalidRoot,           // root folder missing, not a private folder of this user, or a link
  InvalidServiceName,    // empty, too long, or holding control characters
  InvalidPayloadType,    // empty/too long type name, size 0, alignment not a power of two up to 4096
  InvalidOptions,        // a limit of 0 or out of range
  NodeCreateFailed,      // the node entry could not be written
  ServiceMissing,        // open-only: no such service
  ServiceIncompatible,   // the existing service has another payload type, size, alignment or too small limits
  ServiceCorrupt,        // the service file is truncated, foreign or has inconsistent fields
  ServiceIoFailed,       // open/create/map of the service file failed
  PublisherExists,       // another live publisher owns the service
  SubscribersExhausted,  // every subscriber region is owned by a live subscriber
  SubscriberSlotBusy,    // the publisher did not leave a reclaimed region in time
  PayloadSizeMismatch,   // send() with a byte count other than the payload size
  TooManyHeldSamples,    // receive() while the subscriber already holds its limit
  UnknownSample,         // release() of a sample this subscriber does not hold
  Disconnected,          // the subscriber's region was taken over by another process
};

// The layer's own short name for an error ("service_incompatible", ...).
const char* errorName(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::None;
  std::string detail;           // what was found, for logs; may be empty
  std::string message() const;  // "<errorName>: <detail>" or just the name
};

// A value or an error; used by the set-up calls (which may allocate).
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  T&& take() { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Config {
  std::string rootDirectory;  // absolute path; created 0700 when missing
};

class Node;
class Service;
class Publisher;
class Subscriber;
struct Mapping;

// One participant, normally one per thread. Holds the root, nodes/ and services/
// folders open (never through a link) and a node entry that names its process.
class Node {
 public:
  static Result<Node> create(const Config& config);

  Node(Node&&) noexcept;
  Node& operator=(Node&&) noexcept;
  ~Node();  // removes the node entry

  const std::string& entryPath() const { return entryPath_; }
  const std::string& rootDirectory() const { return root_; }

 private:
  friend class Service;
  Node() = default;
  void close();
  std::string root_;
  std::string entryPath_;
  int rootFd_ = -1;
  int nodesFd_ = -1;
  int servicesFd_ = -1;
};

// True when the node entry names a process that is gone (or whose pid now
// belongs to another process), or when the entry cannot be understood and the
// pid its file name begins with is gone too (a live node's entry is empty for a
// moment while it is created). An entry of a live process is never stale.
bool nodeEntryIsStale(const std::string& entryPath);

// Removes the stale entries of <root>/nodes; returns how many were removed.
std::size_t sweepStaleNodes(const Config& config);

struct ServiceId {
  std::string name;             // e.g. "Velmor/TransportTelemetry"
  std::string payloadTypeName;  // e.g. "velmor.transport.TransportSnapshot"
  std::uint64_t payloadSize = 0;
  std::uint64_t payloadAlignment = 1;
};

struct ServiceOptions {
  std::uint32_t subscriberBufferSize = 16;  // the largest receive buffer a subscriber may ask for
  std::uint32_t maxSubscribers = 4;
  std::uint32_t maxHeldSamples = 2;  // samples one subscriber may hold unreleased
};

// An open service. Opening an existing service checks its identity exactly and
// that its limits are at least the requested ones.
class Service {
 public:
  static Result<Service> openOrCreate(Node& node, const ServiceId& id, const ServiceOptions& options = {});
  // Never creates. With `required`, the existing limits must be at least those.
  static Result<Service> openOnly(Node& node, const ServiceId& id, const ServiceOptions* required = nullptr);

  Service(Service&&) noexcept;
  Service& operator=(Service&&) noexcept;
  ~Service();

  const ServiceId& id() const { return id_; }
  ServiceOptions limits() const;
  const std::string& filePath() const { return path_; }

  Result<Publisher> createPublisher();
  // bufferSize 1..subscriberBufferSize of the service.
  Result<Subscriber> createSubscriber(std::uint32_t bufferSize);

  // The file name a service name is stored under (escaped, ".service" appended).
  static std::string fileNameFor(std::string_view serviceName);

 private:
  Service() = default;
  ServiceId id_;
  std::string path_;
  std::shared_ptr<Mapping> map_;
};

// What a publisher can see of its live subscribers, for pacing what it sends to
// what they take. Regions whose owner process is gone are left out.
struct SubscriberStatus {
  std::uint32_t connected = 0;  // live subscribers
  std::uint32_t room = 0;       // free places in the fullest of their buffers; 0 without any
  std::uint64_t lost = 0;       // samples their buffers lost to overflow, summed
  // Grows by one each time any subscriber connects: equal values before and after a
  // series of sends mean the same subscribers received all of it.
  std::uint64_t connections = 0;
};

class Publisher {
 public:
  Publisher(Publisher&&) noexcept;
  Publisher& operator=(Publisher&&) noexcept;
  ~Publisher();  // gives up the publisher role

  // Copies one sample of exactly the payload size into every connected
  // subscriber's buffer. A full buffer loses its oldest sample (counted there).
  ErrorCode send(const void* data, std::size_t size) noexcept;
  template <class T>
  ErrorCode sendCopy(const T& sample) noexcept {
    return send(&sample, sizeof(T));
  }

  std::uint64_t sentSamples() const { return sent_; }

  // Reads the subscriber regions; makes a system call per region (the owner
  // check), so it belongs beside send(), not inside a real-time loop.
  SubscriberStatus subscribers() const;

 private:
  friend class Service;
  Publisher() = default;
  std::shared_ptr<Mapping> map_;
  std::uint64_t sent_ = 0;
};

// A read-only view of one sample in shared memory, valid until released.
class SampleView {
 public:
  SampleView() = default;
  const void* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(data_), size_}; }
  template <class T>
  const T& as() const {
    return *static_cast<const T*>(data_);
  }

 private:
  friend class Subscriber;
  const void* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint32_t slot_ = 0;
};

enum class ReceiveStatus { Sample, Empty, Failed };

struct Receipt {
  ReceiveStatus status = ReceiveStatus::Empty;
  SampleView sample;                  // valid when status is Sample
  ErrorCode error = ErrorCode::None;  // set when status is Failed
};

class Subscriber {
 public:
  Subscriber(Subscriber&&) noexcept;
  Subscriber& operator=(Subscriber&&) noexcept;
  ~Subscriber();  // releases what it holds and frees its region

  // Takes the oldest waiting sample without waiting.
  Receipt receive() noexcept;
  ErrorCode release(const SampleView& sample) noexcept;

  // Samples this subscriber lost because its buffer was full.
  std::uint64_t droppedSamples() const noexcept;
  std::uint32_t bufferSize() const { return bufferSize_; }

 private:
  friend class Service;
  Subscriber() = default;
  void close() noexcept;
  std::shared_ptr<Mapping> map_;
  std::uint32_t index_ = 0;
  std::uint32_t generation_ = 0;
  std::uint32_t bufferSize_ = 0;
  std::uint32_t heldCount_ = 0;
  std::vector<std::uint8_t> held_;  // per slot: held by us
};

}  // namespace VELMOR::SHM

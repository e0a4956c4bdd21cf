#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <unistd.h>

#include "TempDir.h"
#include "shm/ServiceLayout.h"
#include "shm/Shm.h"
#include <sys/mman.h>

namespace VELMOR::SHM {
namespace {

struct alignas(64) Snapshot {
  std::uint64_t sequence;
  std::uint8_t rest[248];
};
static_assert(sizeof(Snapshot) == 256);

struct Chunk {
  std::uint64_t sequence;
  std::uint8_t rest[10288];
};
static_assert(sizeof(Chunk) == 10296);

const ServiceId kTelemetry{"Velmor/TransportTelemetry", "velmor.transport.TransportSnapshot", 256, 64};
const ServiceId kSchedule{"Velmor/MidiSchedule", "velmor.midi.MidiScheduleChunk", 10296, 8};

// Runs `body` in a child process and returns its exit status (the child never
// returns into the test framework).
template <class F>
int runChild(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class ShmTest : public ::testing::Test {
 protected:
  TEST::TempDir dir;
  Config config{dir.file("velmor-shm")};
  Node node = Node::create(config).take();

  Service open(const ServiceId& id, ServiceOptions options = {}) {
    auto service = Service::openOrCreate(node, id, options);
    EXPECT_TRUE(service) << (service ? "" : service.error().message());
    return service.take();
  }
};

std::uint64_t sequenceOf(const SampleView& view) { return view.as<std::uint64_t>(); }

TEST_F(ShmTest, ScheduleFromAnotherProcessOverflowsToTheNewest256) {
  Service service = open(kSchedule, {256, 4, 2});
  Subscriber subscriber = service.createSubscriber(256).take();
  const int status = runChild([&] {
    auto childNode = Node::create(config);
    if (!childNode) return 1;
    auto childService = Service::openOrCreate(childNode.value(), kSchedule, {256, 4, 2});
    if (!childService) return 2;
    auto publisher = childService.value().createPublisher();
    if (!publisher) return 3;
    Chunk chunk{};
    for (std::uint64_t i = 1; i <= 300; ++i) {
      chunk.sequence = i;
      chunk.rest[sizeof chunk.rest - 1] = static_cast<std::uint8_t>(i);
      if (publisher.value().sendCopy(chunk) != ErrorCode::None) return 4;
    }
    return 0;
  });
  ASSERT_EQ(status, 0);
  for (std::uint64_t expected = 45; expected <= 300; ++expected) {
    Receipt r = subscriber.receive();
    ASSERT_EQ(r.status, ReceiveStatus::Sample);
    ASSERT_EQ(sequenceOf(r.sample), expected);
    ASSERT_EQ(r.sample.as<Chunk>().rest[sizeof(Chunk::rest) - 1], static_cast<std::uint8_t>(expected));
    ASSERT_EQ(subscriber.release(r.sample), ErrorCode::None);
  }
  EXPECT_EQ(subscriber.receive().status, ReceiveStatus::Empty);
  EXPECT_EQ(subscriber.droppedSamples(), 44u);
}

TEST_F(ShmTest, TelemetryStreamsBetweenLiveProcesses) {
  // The child subscribes first, then the parent publishes while the child reads.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  constexpr std::uint64_t kCount = 5000;
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto childNode = Node::create(config);
    if (!childNode) ::_exit(1);
    auto service = Service::openOrCreate(childNode.value(), kTelemetry);
    if (!service) ::_exit(2);
    auto subscriber = service.value().createSubscriber(8);
    if (!subscriber) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    std::uint64_t last = 0, received = 0;
    while (last < kCount) {
      Receipt r = subscriber.value().receive();
      if (r.status == ReceiveStatus::Failed) ::_exit(4);
      if (r.status == ReceiveStatus::Empty) continue;
      const std::uint64_t seq = sequenceOf(r.sample);
      if (seq <= last) ::_exit(5);
      last = seq;
      ++received;
      if (subscriber.value().release(r.sample) != ErrorCode::None) ::_exit(6);
    }
    ::_exit(received + subscriber.value().droppedSamples() == kCount ? 0 : 7);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  Service service = open(kTelemetry);
  Publisher publisher = service.createPublisher().take();
  Snapshot snapshot{};
  for (std::uint64_t i = 1; i <= kCount; ++i) {
    snapshot.sequence = i;
    ASSERT_EQ(publisher.sendCopy(snapshot), ErrorCode::None);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ShmTest, ThreadsExchangeWithoutLosingOrder) {
  Service service = open(kTelemetry);
  Subscriber subscriber = service.createSubscriber(4).take();
  constexpr std::uint64_t kCount = 20000;
  std::thread producer([&] {
    Publisher publisher = service.createPublisher().take();
    Snapshot snapshot{};
    for (std::uint64_t i = 1; i <= kCount; ++i) {
      snapshot.sequence = i;
      std::memset(snapshot.rest, static_cast<int>(i & 0xFF), sizeof snapshot.rest);
      publisher.sendCopy(snapshot);
    }
  });
  std::uint64_t last = 0, received = 0;
  bool intact = true;
  while (last < kCount) {
    Receipt r = subscriber.receive();
    ASSERT_NE(r.status, ReceiveStatus::Failed) << errorName(r.error);
    if (r.status == ReceiveStatus::Empty) continue;
    const Snapshot& s = r.sample.as<Snapshot>();
    ASSERT_GT(s.sequence, last);
    intact = intact && s.rest[0] == (s.sequence & 0xFF) && s.rest[247] == (s.sequence & 0xFF);
    last = s.sequence;
    ++received;
    subscriber.release(r.sample);
  }
  producer.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(received + subscriber.droppedSamples(), kCount);
}

TEST_F(ShmTest, HeldSamplesAreBoundedAndReleasedOnce) {
  Service service = open(kTelemetry, {16, 2, 2});
  Subscriber subscriber = service.createSubscriber(16).take();
  Publisher publisher = service.createPublisher().take();
  Snapshot snapshot{};
  for (int i = 0; i < 5; ++i) publisher.sendCopy(snapshot);
  Receipt a = subscriber.receive(), b = subscriber.receive();
  ASSERT_EQ(a.status, ReceiveStatus::Sample);
  ASSERT_EQ(b.status, ReceiveStatus::Sample);
  EXPECT_EQ(subscriber.receive().error, ErrorCode::TooManyHeldSamples);
  EXPECT_EQ(subscriber.release(b.sample), ErrorCode::None);
  EXPECT_EQ(subscriber.release(b.sample), ErrorCode::UnknownSample);
  EXPECT_EQ(subscriber.release(SampleView{}), ErrorCode::UnknownSample);
  EXPECT_EQ(subscriber.receive().status, ReceiveStatus::Sample);
  EXPECT_EQ(publisher.send(&snapshot, 255), ErrorCode::PayloadSizeMismatch);
  // Two subscriber regions: a third subscriber is refused while both live.
  Subscriber second = service.createSubscriber(1).take();
  EXPECT_EQ(service.createSubscriber(1).error().code, ErrorCode::SubscribersExhausted);
  EXPECT_EQ(service.createSubscriber(17).error().code, ErrorCode::InvalidOptions);
}

TEST_F(ShmTest, SlotKeptByACrashedPublisherIsRecovered) {
  Service service = open(kTelemetry, {2, 1, 1});
  Subscriber subscriber = service.createSubscriber(2).take();
  {
    // Take one slot off the free list, as a publisher that died mid-send would.
    const int fd = ::open(service.filePath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(p, MAP_FAILED);
    auto* base = static_cast<std::uint8_t*>(p);
    auto* control =
        reinterpret_cast<LAYOUT::RegionControl*>(base + reinterpret_cast<LAYOUT::FileHeader*>(base)->regionOffset);
    control->freeRead += 1;
    ::munmap(p, static_cast<std::size_t>(st.st_size));
  }
  Publisher publisher = service.createPublisher().take();
  Snapshot snapshot{};
  snapshot.sequence = 1;
  publisher.sendCopy(snapshot);
  Receipt held = subscriber.receive();
  ASSERT_EQ(held.status, ReceiveStatus::Sample);
  for (std::uint64_t i = 2; i <= 6; ++i) {
    snapshot.sequence = i;
    ASSERT_EQ(publisher.sendCopy(snapshot), ErrorCode::None) << i;
  }
  EXPECT_EQ(sequenceOf(held.sample), 1u);  // the held sample was never overwritten
  subscriber.release(held.sample);
  for (std::uint64_t expected : {5u, 6u}) {
    Receipt r = subscriber.receive();
    ASSERT_EQ(r.status, ReceiveStatus::Sample);
    EXPECT_EQ(sequenceOf(r.sample), expected);
    subscriber.release(r.sample);
  }
}

TEST_F(ShmTest, OpeningWithAnotherIdentityFails) {
  open(kSchedule, {256, 4, 2});
  struct Case {
    const char* what;
    ServiceId id;
    ServiceOptions options;
    const char* found;  // what the message must report of the existing service
  } cases[] = {
      {"type name", {kSchedule.name, "velmor.midi.Other", 10296, 8}, {256, 4, 2}, "velmor.midi.MidiScheduleChunk"},
      {"size", {kSchedule.name, kSchedule.payloadTypeName, 10288, 8}, {256, 4, 2}, "size 10296, alignment 8"},
      {"alignment", {kSchedule.name, kSchedule.payloadTypeName, 10296, 16}, {256, 4, 2}, "size 10296, alignment 8"},
      {"larger buffer", kSchedule, {512, 4, 2}, "subscriber buffer 256"},
  };
  for (const Case& c : cases) {
    auto opened = Service::openOrCreate(node, c.id, c.options);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().code, ErrorCode::ServiceIncompatible) << c.what;
    EXPECT_NE(opened.error().message().find(c.found), std::string::npos) << opened.error().message();
  }
  EXPECT_EQ(Service::openOnly(node, cases[0].id).error().code, ErrorCode::ServiceIncompatible);
  EXPECT_TRUE(Service::openOnly(node, kSchedule));
  EXPECT_EQ(Service::openOnly(node, kTelemetry).error().code, ErrorCode::ServiceMissing);
}

TEST_F(ShmTest, DamagedServiceFilesGiveErrors) {
  const std::string path = open(kTelemetry).filePath();
  std::string image;
  {
    const std::string bytes = TEST::readFile(path);
    image = bytes;
  }
  ASSERT_GT(image.size(), 4096u);
  auto rewrite = [&](const std::string& bytes) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  auto patched = [&](std::size_t offset, std::uint32_t value) {
    std::string copy = image;
    std::memcpy(copy.data() + offset, &value, sizeof value);
    return copy;
  };
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode expected;
  } cases[] = {
      {"empty", "", ErrorCode::ServiceCorrupt},
      {"a few bytes", "VLM_SHM1", ErrorCode::ServiceCorrupt},
      {"half the file", image.substr(0, image.size() / 2), ErrorCode::ServiceCorrupt},
      {"zeros", std::string(image.size(), '\0'), ErrorCode::ServiceCorrupt},
      {"huge buffer count", patched(160, 0x7FFFFFFF), ErrorCode::ServiceCorrupt},
      {"slot count off by one", patched(172, 0), ErrorCode::ServiceCorrupt},
      {"unterminated type name",
       [&] {
         std::string copy = image;
         std::memset(copy.data() + 16, 'x', 128);
         return copy;
       }(),
       ErrorCode::ServiceCorrupt},
  };
  for (const Case& c : cases) {
    rewrite(c.bytes);
    auto opened = Service::openOrCreate(node, kTelemetry);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().code, c.expected) << c.what << ": " << opened.error().message();
  }
  // A link in place of the file is never followed.
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), path.c_str()), 0);
  EXPECT_EQ(Service::openOrCreate(node, kTelemetry).error().code, ErrorCode::ServiceIoFailed);
  EXPECT_FALSE(::access(dir.file("elsewhere").c_str(), F_OK) == 0);
}

// A node's entry is empty, or half written, for a moment while it is created:
// the pid its name begins with decides then, so a sweep never takes a live one.
TEST_F(ShmTest, AnEntryNotYetWrittenIsKeptWhileItsProcessLives) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const struct {
    std::string name;
    const char* contents;
    bool stale;
  } cases[] = {
      {std::to_string(::getpid()) + "-900.node", "", false},
      {std::to_string(::getpid()) + "-901.node", "pid ", false},
      {std::to_string(dead) + "-902.node", "", true},
      {"-903.node", "", true},
      {"x904.node", "", true},
  };
  for (const auto& c : cases) {
    const int fd = ::open(dir.file("velmor-shm/nodes/" + c.name).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, c.contents, std::strlen(c.contents)), static_cast<ssize_t>(std::strlen(c.contents)));
    ::close(fd);
  }
  for (const auto& c : cases) EXPECT_EQ(nodeEntryIsStale(dir.file("velmor-shm/nodes/" + c.name)), c.stale) << c.name;
  EXPECT_EQ(sweepStaleNodes(config), 3u);
  for (const auto& c : cases) {
    EXPECT_EQ(::access(dir.file("velmor-shm/nodes/" + c.name).c_str(), F_OK) == 0, !c.stale) << c.name;
  }
}

TEST_F(ShmTest, WhatADeadProcessLeftIsStaleOrTakenOver) {
  Service service = open(kTelemetry, {16, 1, 2});
  const int status = runChild([&] {
    // Leaves its node entry, its publisher role and its subscriber region behind,
    // as a crash would.
    auto childNode = Node::create(config);
    if (!childNode) return 1;
    auto publisher = service.createPublisher();
    auto subscriber = service.createSubscriber(4);
    if (!publisher || !subscriber) return 2;
    ::_exit(0);
  });
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(nodeEntryIsStale(node.entryPath()));
  {
    const int fd = ::open(dir.file("velmor-shm/nodes/garbage.node").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "pid x", 5), 5);
    ::close(fd);
  }
  EXPECT_EQ(sweepStaleNodes(config), 2u);  // the dead child's entry and the unreadable one
  EXPECT_EQ(::access(node.entryPath().c_str(), F_OK), 0);
  EXPECT_EQ(sweepStaleNodes(config), 0u);

  auto publisher = service.createPublisher();
  ASSERT_TRUE(publisher) << publisher.error().message();
  EXPECT_EQ(service.createPublisher().error().code, ErrorCode::PublisherExists);
  auto subscriber = service.createSubscriber(4);
  ASSERT_TRUE(subscriber) << subscriber.error().message();
  EXPECT_EQ(service.createSubscriber(4).error().code, ErrorCode::SubscribersExhausted);
  Snapshot snapshot{};
  snapshot.sequence = 9;
  ASSERT_EQ(publisher.value().sendCopy(snapshot), ErrorCode::None);
  Receipt r = subscriber.value().receive();
  ASSERT_EQ(r.status, ReceiveStatus::Sample);
  EXPECT_EQ(sequenceOf(r.sample), 9u);
}

// A publisher that paces itself by subscribers() must see room shrink as it
// sends and grow as samples are taken, overflow counted as lost, a reconnection
// as a new connection, and a region left by a dead process not at all.
TEST_F(ShmTest, PublisherSeesRoomLossAndConnectionsOfLiveSubscribers) {
  Service service = open(kSchedule, {8, 4, 2});
  Publisher publisher = service.createPublisher().take();
  SubscriberStatus none = publisher.subscribers();
  EXPECT_EQ(none.connected, 0u);
  EXPECT_EQ(none.room, 0u);

  ASSERT_EQ(runChild([&] { return service.createSubscriber(2) ? 0 : 1; }), 0);  // left behind by a dead child
  EXPECT_EQ(publisher.subscribers().connected, 0u);

  std::optional<Subscriber> subscriber = service.createSubscriber(4).take();
  const SubscriberStatus fresh = publisher.subscribers();
  EXPECT_EQ(fresh.connected, 1u);
  EXPECT_EQ(fresh.room, 4u);
  Chunk chunk{};
  for (std::uint64_t i = 1; i <= 3; ++i) {
    chunk.sequence = i;
    ASSERT_EQ(publisher.sendCopy(chunk), ErrorCode::None);
  }
  EXPECT_EQ(publisher.subscribers().room, 1u);
  Receipt r = subscriber->receive();
  ASSERT_EQ(r.status, ReceiveStatus::Sample);
  EXPECT_EQ(publisher.subscribers().room, 2u) << "a held sample no longer takes a place";
  ASSERT_EQ(subscriber->release(r.sample), ErrorCode::None);
  for (std::uint64_t i = 4; i <= 7; ++i) ASSERT_EQ(publisher.sendCopy(chunk), ErrorCode::None);
  const SubscriberStatus overflowed = publisher.subscribers();
  EXPECT_EQ(overflowed.room, 0u);
  EXPECT_EQ(overflowed.lost, 2u);
  EXPECT_EQ(overflowed.connections, fresh.connections);

  // A second, emptier subscriber does not hide the full one.
  Subscriber other = service.createSubscriber(4).take();
  const SubscriberStatus two = publisher.subscribers();
  EXPECT_EQ(two.connected, 2u);
  EXPECT_EQ(two.room, 0u);
  EXPECT_GT(two.connections, fresh.connections);

  subscriber.reset();
  const SubscriberStatus left = publisher.subscribers();
  EXPECT_EQ(left.connected, 1u);
  EXPECT_EQ(left.room, 4u);
  EXPECT_EQ(left.lost, 0u);
}

TEST(ShmRootTest, RefusesUnsafeRootsAndNames) {
  TEST::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0755), 0);
  ::chmod(dir.file("open").c_str(), 0755);
  for (const std::string& root : {dir.file("link"), dir.file("open"), std::string("relative/shm"), std::string()}) {
    auto node = Node::create(Config{root});
    ASSERT_FALSE(node) << root;
    EXPECT_EQ(node.error().code, ErrorCode::InvalidRoot) << root;
  }
  Node node = Node::create(Config{dir.file("real")}).take();
  struct stat st {};
  ASSERT_EQ(::stat(node.entryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const ServiceId& id :
       {ServiceId{"", "t", 8, 8}, ServiceId{"bad\nname", "t", 8, 8}, ServiceId{std::string(300, 'a'), "t", 8, 8}}) {
    EXPECT_EQ(Service::openOrCreate(node, id).error().code, ErrorCode::InvalidServiceName);
  }
  for (const ServiceId& id :
       {ServiceId{"s", "", 8, 8}, ServiceId{"s", "t", 0, 8}, ServiceId{"s", "t", 8, 3}, ServiceId{"s", "t", 8, 8192}}) {
    EXPECT_EQ(Service::openOrCreate(node, id).error().code, ErrorCode::InvalidPayloadType);
  }
  auto created = Service::openOrCreate(node, ServiceId{"Velmor/../x", "t", 8, 8});
  ASSERT_TRUE(created);
  EXPECT_EQ(created.value().filePath(), dir.file("real/services/Velmor%2F..%2Fx.service"));
  ASSERT_EQ(::stat(created.value().filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace VELMOR::SHM

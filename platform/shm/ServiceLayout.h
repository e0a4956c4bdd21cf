#pragma once

// The byte layout of a service file, shared by the code that creates, checks and
// uses it. All counters are 64-bit and only grow, so "full" and "empty" need no
// wrap-around cases; ring positions are counter mod capacity.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace VELMOR::SHM::LAYOUT {

constexpr std::uint64_t kMagic = 0x314D48535F4D4C56ull;  // "VLM_SHM1" in memory order
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kTypeNameCapacity = 128;  // including the terminating zero
constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

constexpr std::uint64_t kMaxPayloadSize = 64ull << 20;
constexpr std::uint64_t kMaxAlignment = 4096;
constexpr std::uint32_t kMaxBufferSize = 65536;
constexpr std::uint32_t kMaxSubscribers = 64;
constexpr std::uint32_t kMaxHeld = 64;
constexpr std::uint64_t kMaxFileSize = 1ull << 30;

enum RegionState : std::uint32_t { Free = 0, Claiming = 1, Active = 2 };

struct alignas(64) FileHeader {
  std::uint64_t magic;  // stored last, with release order, when the file is complete
  std::uint32_t version;
  std::uint32_t headerSize;
  char typeName[kTypeNameCapacity];
  std::uint64_t payloadSize;
  std::uint64_t payloadAlignment;
  std::uint32_t bufferCapacity;      // N: the largest subscriber buffer
  std::uint32_t maxSubscribers;      // S
  std::uint32_t maxHeld;             // H
  std::uint32_t slotsPerSubscriber;  // N + H + 1
  std::uint64_t sampleStride;
  std::uint64_t regionOffset;
  std::uint64_t regionStride;
  std::uint64_t totalSize;
  alignas(64) std::uint32_t publisherPid;  // 0: no publisher
};

// One subscriber's region starts with this block, followed by the queue
// (N slot numbers), the free list (N + H + 1 slot numbers) and the samples.
struct alignas(64) RegionControl {
  std::uint32_t state;
  std::uint32_t ownerPid;
  std::uint32_t generation;
  std::uint32_t bufferSize;             // this subscriber's buffer, 1..N
  std::uint32_t publisherBusy;          // set by the publisher while it writes into the region
  alignas(64) std::uint64_t head;       // publisher: samples queued so far
  std::uint64_t dropped;                // publisher: samples lost to overflow
  std::uint32_t spare;                  // publisher: slot kept back from a dropped sample
  alignas(64) std::uint64_t tail;       // subscriber (the publisher advances it on overflow)
  alignas(64) std::uint64_t freeWrite;  // subscriber: released slots pushed
  alignas(64) std::uint64_t freeRead;   // publisher: released slots taken
};

struct Layout {
  std::uint64_t sampleStride;
  std::uint64_t regionOffset;
  std::uint64_t regionStride;
  std::uint64_t totalSize;
  std::uint64_t queueOffset;    // within a region
  std::uint64_t freeOffset;     // within a region
  std::uint64_t samplesOffset;  // within a region
  std::uint32_t slots;
};

constexpr std::uint64_t roundUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// The layout for the given parameters, or nothing when one is out of range.
inline std::optional<Layout> computeLayout(std::uint64_t payloadSize, std::uint64_t alignment, std::uint32_t n,
                                           std::uint32_t s, std::uint32_t h) {
  if (payloadSize == 0 || payloadSize > kMaxPayloadSize) return std::nullopt;
  if (alignment == 0 || alignment > kMaxAlignment || (alignment & (alignment - 1)) != 0) return std::nullopt;
  if (n == 0 || n > kMaxBufferSize || s == 0 || s > kMaxSubscribers || h == 0 || h > kMaxHeld) return std::nullopt;
  const std::uint64_t align = alignment < 64 ? 64 : alignment;
  Layout l{};
  l.slots = n + h + 1;
  l.sampleStride = roundUp(payloadSize, align);
  l.queueOffset = sizeof(RegionControl);
  l.freeOffset = l.queueOffset + 4ull * n;
  l.samplesOffset = roundUp(l.freeOffset + 4ull * l.slots, align);
  // Every factor is bounded above, so these products cannot overflow 64 bits.
  l.regionStride = roundUp(l.samplesOffset + l.sampleStride * l.slots, align);
  l.regionOffset = roundUp(sizeof(FileHeader), align);
  l.totalSize = l.regionOffset + l.regionStride * s;
  if (l.totalSize > kMaxFileSize) return std::nullopt;
  return l;
}

template <class T>
inline std::atomic_ref<T> atom(T& field) {
  static_assert(std::atomic_ref<T>::is_always_lock_free);
  return std::atomic_ref<T>(field);
}

}  // namespace VELMOR::SHM::LAYOUT

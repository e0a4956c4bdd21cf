// One 256-byte sample sent through a shared-memory service and received back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "TempDir.h"
#include "shm/Shm.h"

namespace {

using namespace VELMOR::SHM;

struct alignas(64) Snapshot {
  unsigned char bytes[256];
};

void sendReceive(benchmark::State& state, const ServiceId& id, std::size_t size) {
  VELMOR::TEST::TempDir dir;
  Node node = Node::create(Config{dir.file("shm")}).take();
  Service service = Service::openOrCreate(node, id).take();
  Publisher publisher = service.createPublisher().take();
  Subscriber subscriber = service.createSubscriber(1).take();
  std::vector<unsigned char> sample(size, 0x5A);
  for (auto _ : state) {
    publisher.send(sample.data(), sample.size());
    Receipt r = subscriber.receive();
    benchmark::DoNotOptimize(r.sample.data());
    subscriber.release(r.sample);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_ShmSendReceive256(benchmark::State& state) {
  sendReceive(state, {"Velmor/TransportTelemetry", "velmor.transport.TransportSnapshot", 256, 64}, 256);
}
BENCHMARK(BM_ShmSendReceive256);

void BM_ShmSendReceiveMidiChunk(benchmark::State& state) {
  sendReceive(state, {"Velmor/MidiSchedule", "velmor.midi.MidiScheduleChunk", 10296, 8}, 10296);
}
BENCHMARK(BM_ShmSendReceiveMidiChunk);

// The publisher alone against a full buffer: every send drops the oldest sample.
void BM_ShmSendOverflowing(benchmark::State& state) {
  VELMOR::TEST::TempDir dir;
  Node node = Node::create(Config{dir.file("shm")}).take();
  Service service =
      Service::openOrCreate(node, {"Velmor/TransportTelemetry", "velmor.transport.TransportSnapshot", 256, 64}).take();
  Publisher publisher = service.createPublisher().take();
  Subscriber subscriber = service.createSubscriber(1).take();
  Snapshot snapshot{};
  for (auto _ : state) publisher.sendCopy(snapshot);
  benchmark::DoNotOptimize(subscriber.droppedSamples());
}
BENCHMARK(BM_ShmSendOverflowing);

}  // namespace

// velmor_shm_tool: a development and test aid that plays the desktop's side of
// the shared memory. It publishes a MIDI schedule from a JSON file on
// Velmor/MidiSchedule and prints the engine's transport snapshots as they arrive.
//
//   velmor_shm_tool publish <schedule.json>
//   velmor_shm_tool watch [--seconds S] [--quiet]
//   velmor_shm_tool generate <count> <channelId> <out.json>   (a test schedule)
//
// A schedule file: {"channelId":2,"events":[{"tick":0,"status":144,"channel":0,
// "data1":60,"data2":100,"sequence":1}, ...]}; "sample", "flags", "articulation"
// and "channelId" per event are optional. The root is VELMOR_SHM_DIR, else
// <runtime>/velmor-shm, as for the engine.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/midi/SharedMemoryConfig.h"
#include "formats/ShmFormats.h"
#include "shm/Shm.h"

namespace {

using Json = nlohmann::json;
namespace F = VELMOR::FORMATS;
namespace SHM = VELMOR::SHM;

int usage() {
  std::fprintf(stderr,
               "usage: velmor_shm_tool publish <schedule.json>\n"
               "       velmor_shm_tool watch [--seconds S] [--quiet]\n"
               "       velmor_shm_tool generate <count> <channelId> <out.json>\n");
  return 2;
}

std::optional<SHM::Node> openNode() {
  const std::string root = AUDIO_PROCESSING::sharedMemoryRootDirectory();
  auto node = SHM::Node::create(SHM::Config{root});
  if (!node) {
    std::fprintf(stderr, "cannot use the root \"%s\": %s\n", root.c_str(), node.error().message().c_str());
    return std::nullopt;
  }
  return node.take();
}

template <class T>
bool readUint(const Json& object, const char* key, T max, T& out, bool required) {
  const auto it = object.find(key);
  if (it == object.end()) return !required;
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) return false;
  out = static_cast<T>(it->get<std::uint64_t>());
  return true;
}

bool readEvent(const Json& j, std::uint32_t channelId, F::MidiScheduleEvent& e, std::string& why) {
  e = F::MidiScheduleEvent{};
  e.channelId = channelId;
  if (!j.is_object()) return why = "an event is not an object", false;
  if (!readUint<std::uint64_t>(j, "tick", UINT64_MAX, e.tickPosition, true)) return why = "tick", false;
  if (!readUint<std::uint8_t>(j, "status", 255, e.status, true)) return why = "status", false;
  if (!readUint<std::uint8_t>(j, "channel", 15, e.channel, false)) return why = "channel", false;
  if (!readUint<std::uint8_t>(j, "data1", 127, e.data1, false)) return why = "data1", false;
  if (!readUint<std::uint8_t>(j, "data2", 127, e.data2, false)) return why = "data2", false;
  if (!readUint<std::uint8_t>(j, "flags", 255, e.flags, false)) return why = "flags", false;
  if (!readUint<std::uint8_t>(j, "articulation", 16, e.articulation, false)) return why = "articulation", false;
  if (!readUint<std::uint32_t>(j, "sequence", UINT32_MAX, e.sequence, false)) return why = "sequence", false;
  if (!readUint<std::uint32_t>(j, "channelId", UINT32_MAX, e.channelId, false)) return why = "channelId", false;
  const auto sample = j.find("sample");
  if (sample != j.end()) {
    if (!sample->is_number_integer()) return why = "sample", false;
    e.samplePosition = sample->get<std::int64_t>();
  } else {
    e.samplePosition = static_cast<std::int64_t>(e.tickPosition) * 25;  // 120 BPM, 960 ticks, 48000 Hz
  }
  return true;
}

int publish(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
  const Json doc = Json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("events") || !doc["events"].is_array()) {
    return std::fprintf(stderr, "%s: expected {\"channelId\":n,\"events\":[...]}\n", path.c_str()), 1;
  }
  std::uint32_t channelId = 0;
  if (!readUint<std::uint32_t>(doc, "channelId", UINT32_MAX, channelId, true) || channelId == 0) {
    return std::fprintf(stderr, "%s: channelId must be a positive integer\n", path.c_str()), 1;
  }
  std::vector<F::MidiScheduleChunk> chunks;
  std::size_t index = 0;
  for (const Json& j : doc["events"]) {
    if (index % F::kMidiScheduleChunkEvents == 0) {
      chunks.emplace_back();
      chunks.back().sequence = static_cast<std::uint32_t>(chunks.size());
    }
    F::MidiScheduleChunk& c = chunks.back();
    std::string why;
    if (!readEvent(j, channelId, c.events[c.eventCount], why)) {
      return std::fprintf(stderr, "%s: event %zu: bad %s\n", path.c_str(), index, why.c_str()), 1;
    }
    const F::MidiScheduleEvent& e = c.events[c.eventCount++];
    if (c.eventCount == 1) c.firstTick = e.tickPosition, c.firstSample = e.samplePosition;
    c.lastTick = e.tickPosition;
    c.lastSample = e.samplePosition;
    ++index;
  }
  auto node = openNode();
  if (!node) return 1;
  SHM::ServiceOptions options;
  options.subscriberBufferSize = F::kMidiScheduleSubscriberBuffer;
  auto service = SHM::Service::openOrCreate(*node,
                                            {F::kMidiScheduleService, F::kMidiScheduleChunkTypeName,
                                             F::kMidiScheduleChunkSize, F::kMidiScheduleChunkAlignment},
                                            options);
  if (!service) return std::fprintf(stderr, "service: %s\n", service.error().message().c_str()), 1;
  auto publisher = service.value().createPublisher();
  if (!publisher) return std::fprintf(stderr, "publisher: %s\n", publisher.error().message().c_str()), 1;
  for (const auto& c : chunks) {
    const SHM::ErrorCode e = publisher.value().sendCopy(c);
    if (e != SHM::ErrorCode::None) return std::fprintf(stderr, "send: %s\n", SHM::errorName(e)), 1;
  }
  std::printf("{\"published\":%zu,\"chunks\":%zu,\"channelId\":%" PRIu32 "}\n", index, chunks.size(), channelId);
  return 0;
}

int generate(std::uint32_t count, std::uint32_t channelId, const std::string& path) {
  Json events = Json::array();
  for (std::uint32_t i = 0; i < count; ++i) {
    const bool on = i % 2 == 0;
    // Short notes from 1 s after the start, one every 2 ticks (1 ms at 120 BPM).
    events.push_back({{"tick", 1920 + (i / 2) * 2 + (on ? 0 : 1)},
                      {"status", on ? 0x90 : 0x80},
                      {"channel", 0},
                      {"data1", 40 + (i / 2) % 40},
                      {"data2", on ? 100 : 0},
                      {"sequence", i}});
  }
  std::ofstream out(path);
  out << Json{{"channelId", channelId}, {"events", events}}.dump() << "\n";
  return out ? 0 : 1;
}

int watch(double seconds, bool quiet) {
  auto node = openNode();
  if (!node) return 1;
  const SHM::ServiceId id{F::kTransportTelemetryService, F::kTransportSnapshotTypeName, F::kTransportSnapshotSize,
                          F::kTransportSnapshotAlignment};
  std::optional<SHM::Service> service;
  std::optional<SHM::Subscriber> subscriber;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  auto lastSample = start;
  std::uint64_t count = 0, accepted = 0, restarts = 0, lastSequence = 0, segment = 0;
  std::optional<std::chrono::steady_clock::time_point> firstAt;
  std::chrono::steady_clock::time_point lastAt{};
  while (seconds <= 0 || std::chrono::steady_clock::now() < end) {
    const auto now = std::chrono::steady_clock::now();
    if (!subscriber || now - lastSample > std::chrono::seconds(2)) {
      // Not connected yet, or nothing for a while: (re)open, as the desktop's reader does.
      subscriber.reset();
      service.reset();
      auto s = SHM::Service::openOnly(*node, id);
      if (s) {
        service.emplace(s.take());
        auto sub = service->createSubscriber(16);
        if (sub) subscriber.emplace(sub.take());
      }
      lastSample = now;
      if (!subscriber) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        continue;
      }
    }
    const SHM::Receipt r = subscriber->receive();
    if (r.status != SHM::ReceiveStatus::Sample) {
      if (r.status == SHM::ReceiveStatus::Failed) subscriber.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const F::TransportSnapshot s = r.sample.as<F::TransportSnapshot>();
    subscriber->release(r.sample);
    lastSample = std::chrono::steady_clock::now();
    ++count;
    if (!F::isAcceptedSnapshot(s)) continue;
    ++accepted;
    if (s.sequence <= lastSequence) {
      ++restarts;  // a new engine numbers from 1 again; the rate is that of the newest engine
      firstAt.reset();
      segment = 0;
    }
    ++segment;
    if (!firstAt) firstAt = lastSample;
    lastAt = lastSample;
    lastSequence = s.sequence;
    if (!quiet) {
      std::printf("{\"magic\":\"0x%08" PRIX32 "\",\"sequence\":%" PRIu64 ",\"generation\":%" PRIu64
                  ",\"playbackState\":%" PRIu32 ",\"samplePosition\":%" PRId64 ",\"tick\":%" PRId64
                  ",\"tempoMilliBpm\":%" PRIu32 ",\"sampleRate\":%" PRIu32 ",\"sourceId\":%" PRIu32
                  ",\"level0\":%" PRIu32 "}\n",
                  s.magic, s.sequence, s.generation, s.playback_state, s.sample_position, s.tick_position_q32 >> 32,
                  s.tempo_milli_bpm, s.sample_rate, s.source_id, s.channel_levels[0]);
      std::fflush(stdout);
    }
  }
  const double span = firstAt ? std::chrono::duration<double>(lastAt - *firstAt).count() : 0.0;
  std::printf("{\"snapshots\":%" PRIu64 ",\"accepted\":%" PRIu64 ",\"restarts\":%" PRIu64 ",\"lastSequence\":%" PRIu64
              ",\"perSecond\":%.1f}\n",
              count, accepted, restarts, lastSequence,
              span > 0 && segment > 1 ? static_cast<double>(segment - 1) / span : 0.0);
  return accepted > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "publish" && argc == 3) return publish(argv[2]);
  if (command == "generate" && argc == 5) {
    return generate(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                    static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  }
  if (command == "watch") {
    double seconds = 0;
    bool quiet = false;
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--seconds" && i + 1 < argc) {
        seconds = std::strtod(argv[++i], nullptr);
      } else if (a == "--quiet") {
        quiet = true;
      } else {
        return usage();
      }
    }
    return watch(seconds, quiet);
  }
  return usage();
}

// send_track_midi_schedule against the scripted engine: what it asks the engine,
// in which order, and what a bad engine answer or a refused tempo map leaves.
#include <optional>

#include "CommandFixture.h"
#include "formats/ShmFormats.h"

using namespace VELMOR::TEST;

namespace {

namespace F = VELMOR::FORMATS;

// The payload goes into the line as raw text, so it has to be valid JSON on one line. The {id}
// part stays literal here for the scripted engine to fill in. Each answer opens with its own
// "next" line, which is why the refused tempo map case can append a second answer to this one.
std::string statusReply(const std::string& payload) {
  return "next\nraw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":true,\"payload\":" + payload + "}\n";
}

TEST_F(CommandTest, TrackScheduleLoadsTheTempoMapThenPublishes) {
  // The engine's subscriber, in the publisher's root.
  VELMOR::SHM::Node node = VELMOR::SHM::Node::create({shmRoot_}).take();
  // The service is opened with the same buffer size that the subscriber asks for below. One
  // subscriber serves all cases and exists before the first command, so each case has to drain it
  // or the next would count its chunks.
  VELMOR::SHM::ServiceOptions options;
  options.subscriberBufferSize = F::kMidiScheduleSubscriberBuffer;
  auto service = VELMOR::SHM::Service::openOrCreate(node,
                                                    {F::kMidiScheduleService, F::kMidiScheduleChunkTypeName,
                                                     F::kMidiScheduleChunkSize, F::kMidiScheduleChunkAlignment},
                                                    options)
                     .take();
  auto subscriber = service.createSubscriber(F::kMidiScheduleSubscriberBuffer).take();

  // One event in each accepted form. The array is tick, status, channel and two data bytes with no
  // sequence, the object names its fields and carries sequence 4. 144 is a note on and 128 the
  // matching note off for key 64.
  const std::string eventList =
      R"("events":[[960,144,0,64,100],{"tickPosition":1920,"status":128,"channel":0,"data1":64,"data2":0,"sequence":4}])";
  struct Case {
    const char* what;
    std::string script;
    std::string args;
    // Compared as exact text and in order, so the keys of each expected request stand in
    // alphabetical order whatever order the page sent them in.
    std::vector<std::string> requests;
    const char* error;  // technical message, or nullptr for success
    std::uint32_t chunks;
  };
  const std::string refusal =
      "raw {\"type\":\"response\",\"id\":\"{id}\",\"ok\":false,\"error\":{\"code\":\"INVALID_ARGUMENT\","
      "\"message\":\"tickPositions must start at 0 and increase\"}}\n";
  const std::string status = R"(control engine.status {})";
  // The second case sends positions that repeat and run backwards (0, 960, 960, 480, 1920) and
  // expects them unchanged: the command leaves judging them to the engine. Null lists are dropped
  // from the request as if absent. 48000.0 is refused although its value is whole, because the
  // rate has to be a JSON integer, and a bad rate ends the command before load_tempo_map is asked.
  const Case cases[] = {
      {"one tempo",
       statusReply(R"({"sampleRate":44100,"open":true})"),
       R"({"channelId":5,"tempoMilliBpm":90000,"ticksPerQuarter":480,)" + eventList + "}",
       {status, R"(control transport.load_tempo_map {"sampleRate":44100,"tempoMilliBpm":90000,"ticksPerQuarter":480})"},
       nullptr,
       1},
      {"the tempo lists go unchanged",
       statusReply(R"({"sampleRate":48000})"),
       R"({"channelId":5,"tempoMilliBpm":1,"ticksPerQuarter":960,"tickPositions":[0,960,960,480,1920],)"
       R"("tempoMilliBpms":[120000,60000,90000,30000,240000],)" +
           eventList + "}",
       {status,
        R"(control transport.load_tempo_map {"sampleRate":48000,"tempoMilliBpm":1,"tempoMilliBpms":[120000,60000,90000,30000,240000],"tickPositions":[0,960,960,480,1920],"ticksPerQuarter":960})"},
       nullptr,
       1},
      {"both lists null",
       statusReply(R"({"sampleRate":48000})"),
       R"({"channelId":5,"tempoMilliBpm":120000,"ticksPerQuarter":960,"tickPositions":null,"tempoMilliBpms":null,)" +
           eventList + "}",
       {status,
        R"(control transport.load_tempo_map {"sampleRate":48000,"tempoMilliBpm":120000,"ticksPerQuarter":960})"},
       nullptr,
       1},
      {"a fractional sample rate",
       statusReply(R"({"sampleRate":48000.0})"),
       R"({"channelId":5,"tempoMilliBpm":120000,"ticksPerQuarter":960,)" + eventList + "}",
       {status},
       "engine.status did not return a valid sampleRate",
       0},
      {"no sample rate",
       statusReply(R"({"open":false})"),
       R"({"channelId":5,"tempoMilliBpm":120000,"ticksPerQuarter":960,)" + eventList + "}",
       {status},
       "engine.status did not return a valid sampleRate",
       0},
      {"a zero sample rate",
       statusReply(R"({"sampleRate":0})"),
       R"({"channelId":5,"tempoMilliBpm":120000,"ticksPerQuarter":960,)" + eventList + "}",
       {status},
       "engine.status did not return a valid sampleRate",
       0},
      {"a refused tempo map",
       statusReply(R"({"sampleRate":48000})") + "next\n" + refusal,
       R"({"channelId":5,"tempoMilliBpm":120000,"ticksPerQuarter":960,"tickPositions":[480],"tempoMilliBpms":[1000],)" +
           eventList + "}",
       {status,
        R"(control transport.load_tempo_map {"sampleRate":48000,"tempoMilliBpm":120000,"tempoMilliBpms":[1000],"tickPositions":[480],"ticksPerQuarter":960})"},
       "tickPositions must start at 0 and increase",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework runs SetUp once per test, but each pass needs a fresh fixture: the checks
    // below expect none or exactly one publish event, although three of the passes publish.
    SetUp();
    FakeEngineTree tree;
    tree.script(c.script);
    velmor::EngineManager manager(tree.options());
    services_.engine = &manager;
    // A failed command still answers with ok true. The failure is inside the value, as status
    // "error", so this assertion holds for every case.
    const Answer a = call("send_track_midi_schedule", json::parse(c.args));
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(requestLines(tree), c.requests);
    std::uint32_t received = 0;
    // Receives until no sample is left. The chunk is read only before its sample is released, and
    // the next receive comes after the release.
    for (VELMOR::SHM::Receipt r = subscriber.receive(); r.status == VELMOR::SHM::ReceiveStatus::Sample;
         r = subscriber.receive()) {
      const auto& chunk = r.sample.as<F::MidiScheduleChunk>();
      // The events in the arguments carry no channelId. The command copies the 5 from the top
      // level into them, apart from the MIDI channel 0 they do name.
      EXPECT_EQ(chunk.events[0].channelId, 5u);
      EXPECT_EQ(chunk.events[1].sequence, 4u);
      ++received;
      subscriber.release(r.sample);
    }
    EXPECT_EQ(received, c.chunks) << "a failure before publishing publishes nothing";
    if (c.error) {
      EXPECT_EQ(a.value["status"], "error");
      EXPECT_EQ(a.value["error"]["technical_message"], c.error) << a.value;
      EXPECT_TRUE(events("midi_schedule.publish").empty());
    } else {
      EXPECT_EQ(a.value["data"], json::parse(R"({"channelId":5,"chunkCount":1,"eventCount":2})")) << a.value;
      ASSERT_EQ(events("midi_schedule.publish").size(), 1u);
    }
  }
  // The manager of the last pass no longer exists here, so the services go back to the fixture's
  // own one instead of keeping a pointer to it.
  services_.engine = manager_.get();
}

}  // namespace

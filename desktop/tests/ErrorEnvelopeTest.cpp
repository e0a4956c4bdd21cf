/*
 * Pins the JSON envelopes for success and error replies, the text form of timestamps, and the
 * conversion of a sidecar's error object into an AppError. The tests call the builders directly
 * and share no state, so they can run in any order. The conversion is driven by a table that mixes
 * complete, partial and malformed errors, since a sidecar's reply may lack fields or carry the
 * wrong types.
 */
#include <gtest/gtest.h>

#include "errors/ErrorEnvelope.h"

using namespace velmor;
using nlohmann::json;

// Key order is checked on the dumped text by comparing where the quoted names first appear,
// because looking fields up by name would not reveal it. The expected order is alphabetical.
TEST(Response, EnvelopesInKeyOrder) {
  EXPECT_EQ(success_response(nullptr).dump(), R"({"data":null,"status":"ok"})");
  const json err = internal_error("");
  EXPECT_EQ(err["status"], "error");
  const json& body = err["error"];
  EXPECT_EQ(body["code"], "INT_001");
  EXPECT_EQ(body["type"], "INTERNAL");
  EXPECT_EQ(body["i18n_key"], "error.internal.critical");
  EXPECT_TRUE(body["i18n_params"].is_null());
  EXPECT_EQ(body["technical_message"], "");
  EXPECT_EQ(body["severity"], "error");
  EXPECT_TRUE(body["stack"].is_null());
  const std::string text = err.dump();
  EXPECT_LT(text.find("\"code\""), text.find("\"i18n_key\""));
  EXPECT_LT(text.find("\"stack\""), text.find("\"technical_message\""));
  EXPECT_LT(text.find("\"timestamp\""), text.find("\"type\""));
  EXPECT_EQ(validation_error("error.validation.x", {{"f", 1}}, "bad")["error"]["code"], "VAL_001");
  EXPECT_EQ(vst_error("error.scan.already_running", nullptr, "busy")["error"]["type"], "VST_SCAN");
}

// The fraction grows in groups of three digits and stops at the first group that loses nothing:
// 100 ms gives .100, 123400 microseconds needs six digits, and 5 ns needs all nine. A whole second
// has no fraction.
TEST(Response, TimestampFractionIsShortest) {
  using namespace std::chrono;
  const system_clock::time_point whole{seconds(1765000000)};
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(0), "2025-12-06T05:46:40+00:00"},
      {milliseconds(123), "2025-12-06T05:46:40.123+00:00"},
      {microseconds(123400), "2025-12-06T05:46:40.123400+00:00"},
      {nanoseconds(5), "2025-12-06T05:46:40.000000005+00:00"},
      {milliseconds(100), "2025-12-06T05:46:40.100+00:00"},
  };
  for (const auto& [offset, expected] : cases) {
    // The cast is needed because a time point finer than the clock's own tick does not convert
    // implicitly. The 5 ns row relies on a clock that ticks in nanoseconds.
    EXPECT_EQ(utc_timestamp(whole + duration_cast<system_clock::duration>(offset)), expected);
  }
}

TEST(Response, ErrorsFromTheEngineAndTheScanner) {
  struct Case {
    json error;
    Sidecar sender;
    const char* code;
    ErrorType type;
    const char* key;
    const char* message;
    Severity severity;
  };
  // Each field falls back separately, so one bad field does not discard the others. The text comes
  // from technical_message, then message, then a generic sentence for the sender; a message of 5
  // is no string and is passed over. An empty code is still a string and is kept, while a missing
  // one becomes AUD_001 or VST_001. "WARNING" is recognised but "warn" is not, and gives Error.
  const Case cases[] = {
      {json{{"code", "BUSY"},
            {"type", "ALREADY_EXISTS"},
            {"i18n_key", "error.conflict.busy"},
            {"message", "m"},
            {"technical_message", "t"},
            {"severity", "error"}},
       Sidecar::Engine, "BUSY", ErrorType::AlreadyExists, "error.conflict.busy", "t", Severity::Error},
      {json{{"code", "CONFLICT"}, {"type", "INTERNAL"}, {"message", "Plugin load job has not finished"}},
       Sidecar::Engine, "CONFLICT", ErrorType::Internal, "error.audio.engine.operation_failed",
       "Plugin load job has not finished", Severity::Error},
      {json("not an object"), Sidecar::Engine, "AUD_001", ErrorType::AudioEngine, "error.audio.engine.operation_failed",
       "audio engine request failed", Severity::Error},
      {json(nullptr), Sidecar::Scanner, "VST_001", ErrorType::VstScan, "error.scan.failed", "vst scan request failed",
       Severity::Error},
      {json{{"type", "AUDIO_ENGINE"}, {"severity", "WARNING"}}, Sidecar::Scanner, "VST_001", ErrorType::VstScan,
       "error.scan.failed", "vst scan request failed", Severity::Warning},
      {json{{"code", ""}, {"type", "weird"}, {"severity", "warn"}, {"message", 5}}, Sidecar::Engine, "",
       ErrorType::AudioEngine, "error.audio.engine.operation_failed", "audio engine request failed", Severity::Error},
      {json{{"severity", 3}, {"type", "NETWORK"}}, Sidecar::Engine, "AUD_001", ErrorType::Network,
       "error.audio.engine.operation_failed", "audio engine request failed", Severity::Error},
  };
  for (const auto& c : cases) {
    const AppError e = app_error_from_sidecar(c.error, c.sender);
    EXPECT_EQ(e.code, c.code) << c.error.dump();
    EXPECT_EQ(e.type, c.type) << c.error.dump();
    EXPECT_EQ(e.i18n_key, c.key) << c.error.dump();
    EXPECT_EQ(e.technical_message, c.message) << c.error.dump();
    EXPECT_EQ(e.severity, c.severity) << c.error.dump();
  }
  // Parameters pass through unchanged even when every other field is missing, and stay null when
  // absent.
  const AppError params = app_error_from_sidecar(json{{"i18n_params", {{"reason", "stream busy"}}}}, Sidecar::Engine);
  EXPECT_EQ(params.i18n_params, (json{{"reason", "stream busy"}}));
  EXPECT_TRUE(app_error_from_sidecar(json::object(), Sidecar::Engine).i18n_params.is_null());
}

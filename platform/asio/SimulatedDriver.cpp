#include "SimulatedDriver.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

namespace VELMOR::ASIO {
namespace {

using Json = nlohmann::json;

struct GlobalStats {
  std::atomic<std::int64_t> buffers{0};
  std::atomic<std::int64_t> misses{0};
  std::atomic<std::int64_t> maxLatenessNs{0};
  std::atomic<std::int32_t> lastAnswer{-1};
  std::atomic<std::int64_t> messagesSent{0};
  std::atomic<int> live{0};
};
GlobalStats& stats() {
  static GlobalStats s;
  return s;
}

std::mutex& traceMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}

bool readSampleType(const Json& v, std::int32_t& out) {
  if (v.is_number_integer()) {
    out = v.get<std::int32_t>();
    return true;
  }
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  if (s == "Int32" || s == "Int32LSB")
    out = kSampleInt32LSB;
  else if (s == "Float32" || s == "Float32LSB")
    out = kSampleFloat32LSB;
  else
    return false;
  return true;
}

bool readSelector(const Json& v, std::int32_t& out) {
  if (v.is_number_integer()) {
    out = v.get<std::int32_t>();
    return true;
  }
  if (!v.is_string()) return false;
  static const std::pair<const char*, std::int32_t> names[] = {
      {"resetRequest", kResetRequest},
      {"bufferSizeChange", kBufferSizeChange},
      {"resyncRequest", kResyncRequest},
      {"latenciesChanged", kLatenciesChanged},
      {"sampleRateDidChange", 0},
      {"engineVersion", kEngineVersion},
      {"supportsTimeInfo", kSupportsTimeInfo},
      {"supportsTimeCode", kSupportsTimeCode},
  };
  for (const auto& [name, selector] : names) {
    if (v.get<std::string>() == name) {
      out = selector;
      return true;
    }
  }
  return false;
}

bool readChannels(const Json& v, std::vector<SimulatedChannel>& out, std::string& error, const char* what) {
  out.clear();
  if (v.is_number_unsigned() || v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0 || n > 256) {
      error = std::string(what) + " must be 0-256";
      return false;
    }
    out.resize(static_cast<std::size_t>(n));
    return true;
  }
  if (!v.is_array()) {
    error = std::string(what) + " must be a count or an array";
    return false;
  }
  for (const Json& c : v) {
    SimulatedChannel ch;
    if (c.is_string()) {
      ch.name = c.get<std::string>();
    } else if (c.is_object()) {
      ch.name = c.value("name", std::string());
      ch.group = c.value("group", 0);
      ch.active = c.value("active", true);
      if (c.contains("sampleType") && !readSampleType(c["sampleType"], ch.sampleType)) {
        error = std::string(what) + ": bad sampleType";
        return false;
      }
    } else {
      error = std::string(what) + ": each channel is a name or an object";
      return false;
    }
    out.push_back(ch);
  }
  return true;
}

std::string resolve(const std::string& baseDir, const std::string& path) {
  if (path.empty() || path[0] == '/' || baseDir.empty()) return path;
  return baseDir + "/" + path;
}

}  // namespace

bool parseSimulatedDriverConfig(const std::string& text, const std::string& baseDir, SimulatedDriverConfig& out,
                                std::string& error) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "fixture is not a JSON object";
    return false;
  }
  try {
    SimulatedDriverConfig c;
    c.name = j.value("name", std::string());
    if (c.name.empty()) {
      error = "fixture needs a name";
      return false;
    }
    if (j.contains("inputs") && !readChannels(j["inputs"], c.inputs, error, "inputs")) return false;
    if (j.contains("outputs") && !readChannels(j["outputs"], c.outputs, error, "outputs")) return false;
    if (!j.contains("inputs")) c.inputs.resize(2);
    if (!j.contains("outputs")) c.outputs.resize(2);
    if (j.contains("buffer")) {
      const Json& b = j["buffer"];
      c.minBuffer = b.value("min", c.minBuffer);
      c.maxBuffer = b.value("max", c.maxBuffer);
      c.preferredBuffer = b.value("preferred", c.preferredBuffer);
      c.granularity = b.value("granularity", c.granularity);
    }
    if (j.contains("sampleRates")) c.sampleRates = j["sampleRates"].get<std::vector<double>>();
    c.sampleRate = j.value("sampleRate", c.sampleRates.empty() ? 48000.0 : c.sampleRates.front());
    c.reportsSampleRate = j.value("reportsSampleRate", true);
    if (j.contains("sampleType") && !readSampleType(j["sampleType"], c.sampleType)) {
      error = "bad sampleType";
      return false;
    }
    c.failAtCall = j.value("failAtCall", 0);
    if (j.contains("messages")) {
      for (const Json& m : j["messages"]) {
        SimulatedMessage msg;
        msg.afterBuffers = m.value("afterBuffers", std::int64_t{0});
        if (!m.contains("selector") || !readSelector(m["selector"], msg.selector)) {
          error = "each message needs a known selector";
          return false;
        }
        msg.value = m.value("value", 0);
        msg.rate = m.value("rate", 0.0);
        c.messages.push_back(msg);
      }
      std::stable_sort(c.messages.begin(), c.messages.end(),
                       [](const auto& a, const auto& b) { return a.afterBuffers < b.afterBuffers; });
    }
    const std::string clock = j.value("clock", std::string("realtime"));
    if (clock != "realtime" && clock != "fast") {
      error = "clock must be realtime or fast";
      return false;
    }
    c.realTime = clock == "realtime";
    c.maxBuffers = j.value("maxBuffers", std::int64_t{0});
    c.recordPath = resolve(baseDir, j.value("record", std::string()));
    c.playPath = resolve(baseDir, j.value("play", std::string()));
    out = std::move(c);
    return true;
  } catch (const Json::exception& e) {
    error = std::string("bad fixture field: ") + e.what();
    return false;
  }
}

bool loadSimulatedDriverConfig(const std::string& path, SimulatedDriverConfig& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read fixture";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto slash = path.find_last_of('/');
  return parseSimulatedDriverConfig(text.str(), slash == std::string::npos ? "" : path.substr(0, slash), out, error);
}

SimulatedDriverStats simulatedDriverStats() {
  GlobalStats& s = stats();
  SimulatedDriverStats out;
  out.buffers = s.buffers.load();
  out.deadlineMisses = s.misses.load();
  out.maxLatenessNs = s.maxLatenessNs.load();
  out.lastMessageAnswer = s.lastAnswer.load();
  out.messagesSent = s.messagesSent.load();
  out.liveDrivers = s.live.load();
  return out;
}

void resetSimulatedDriverStats() {
  GlobalStats& s = stats();
  s.buffers = 0;
  s.misses = 0;
  s.maxLatenessNs = 0;
  s.lastAnswer = -1;
  s.messagesSent = 0;
}

std::vector<std::string> simulatedCallTrace() {
  std::lock_guard lock(traceMutex());
  return trace();
}

SimulatedDriver::SimulatedDriver(SimulatedDriverConfig config) : config_(std::move(config)), rate_(config_.sampleRate) {
  ++stats().live;
  std::lock_guard lock(traceMutex());
  trace().clear();
}

SimulatedDriver::~SimulatedDriver() {
  running_ = false;
  if (clock_.joinable()) clock_.join();
  recorder_.close();
  --stats().live;
}

bool SimulatedDriver::fails(const char* call) {
  ++callCount_;
  {
    std::lock_guard lock(traceMutex());
    trace().emplace_back(call);
  }
  return config_.failAtCall > 0 && callCount_ == config_.failAtCall;
}

std::int32_t SimulatedDriver::channelType(const SimulatedChannel& c) const {
  return c.sampleType != 0 ? c.sampleType : config_.sampleType;
}

AsioError SimulatedDriver::init(AsioDriverInfo& info) {
  if (fails("init")) {
    std::strncpy(info.errorMessage, "simulated init failure", sizeof info.errorMessage - 1);
    return kAseHwMalfunction;
  }
  info.driverVersion = 1;
  initialized_ = true;
  return kAseOk;
}

AsioError SimulatedDriver::getChannels(std::int32_t& inputs, std::int32_t& outputs) {
  if (fails("getChannels") || !initialized_) return kAseNotPresent;
  inputs = static_cast<std::int32_t>(config_.inputs.size());
  outputs = static_cast<std::int32_t>(config_.outputs.size());
  return kAseOk;
}

AsioError SimulatedDriver::getBufferSize(std::int32_t& minSize, std::int32_t& maxSize, std::int32_t& preferredSize,
                                         std::int32_t& granularity) {
  if (fails("getBufferSize") || !initialized_) return kAseNotPresent;
  minSize = config_.minBuffer;
  maxSize = config_.maxBuffer;
  preferredSize = config_.preferredBuffer;
  granularity = config_.granularity;
  return kAseOk;
}

bool SimulatedDriver::accepts(double rate) const {
  return std::any_of(config_.sampleRates.begin(), config_.sampleRates.end(),
                     [rate](double r) { return std::fabs(r - rate) < 0.5; });
}

AsioError SimulatedDriver::canSampleRate(double rate) {
  if (fails("canSampleRate")) return kAseHwMalfunction;
  return accepts(rate) ? kAseOk : kAseNoClock;
}

AsioError SimulatedDriver::getSampleRate(double& rate) {
  if (fails("getSampleRate") || !config_.reportsSampleRate) return kAseNoClock;
  rate = rate_;
  return kAseOk;
}

AsioError SimulatedDriver::setSampleRate(double rate) {
  if (fails("setSampleRate")) return kAseHwMalfunction;
  if (!accepts(rate)) return kAseNoClock;
  rate_ = rate;
  return kAseOk;
}

AsioError SimulatedDriver::getChannelInfo(AsioChannelInfo& info) {
  if (fails("getChannelInfo")) return kAseHwMalfunction;
  const auto& list = info.isInput ? config_.inputs : config_.outputs;
  if (info.channel < 0 || info.channel >= static_cast<std::int32_t>(list.size())) return kAseInvalidParameter;
  const SimulatedChannel& c = list[static_cast<std::size_t>(info.channel)];
  info.isActive = c.active ? 1 : 0;
  info.channelGroup = c.group;
  info.type = channelType(c);
  std::memset(info.name, 0, sizeof info.name);
  std::strncpy(info.name, c.name.c_str(), sizeof info.name - 1);
  return kAseOk;
}

AsioError SimulatedDriver::createBuffers(AsioBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                                         const AsioCallbacks* callbacks) {
  if (fails("createBuffers")) return kAseNoMemory;
  if (buffersCreated_ || running_) return kAseInvalidMode;
  if (bufferSize < config_.minBuffer || bufferSize > config_.maxBuffer || count < 0) return kAseInvalidMode;
  channels_.clear();
  channels_.resize(static_cast<std::size_t>(count));
  std::int32_t outputs = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const AsioBufferInfo& b = infos[i];
    const auto& list = b.isInput ? config_.inputs : config_.outputs;
    if (b.channelNum < 0 || b.channelNum >= static_cast<std::int32_t>(list.size())) {
      channels_.clear();
      return kAseInvalidParameter;
    }
    Channel& ch = channels_[static_cast<std::size_t>(i)];
    ch.isInput = b.isInput != 0;
    ch.number = b.channelNum;
    ch.sampleType = channelType(list[static_cast<std::size_t>(b.channelNum)]);
    if (!ch.isInput) ++outputs;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    Channel& ch = channels_[static_cast<std::size_t>(i)];
    for (auto& half : ch.halves) half.assign(static_cast<std::size_t>(bufferSize), 0);
    infos[i].buffers[0] = ch.halves[0].data();
    infos[i].buffers[1] = ch.halves[1].data();
  }
  bufferSize_ = bufferSize;
  callbacks_ = *callbacks;
  buffersCreated_ = true;

  inputFrame_ = 0;
  input_ = WavData{};
  if (!config_.playPath.empty()) {
    std::string error;
    if (!readWav(config_.playPath, input_, error)) input_ = WavData{};
  }
  recordScratch_.assign(static_cast<std::size_t>(bufferSize) * static_cast<std::size_t>(std::max(outputs, 1)), 0);
  if (!config_.recordPath.empty() && outputs > 0) {
    const bool isFloat = std::all_of(channels_.begin(), channels_.end(),
                                     [](const Channel& c) { return c.isInput || c.sampleType == kSampleFloat32LSB; });
    recorder_.open(config_.recordPath, outputs, static_cast<int>(rate_),
                   isFloat ? WavWriter::Format::Float32 : WavWriter::Format::Pcm32);
    recordedFrames_ = 0;
    const int fd = ::open((config_.recordPath + ".clock").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  nextMessage_ = 0;
  return kAseOk;
}

AsioError SimulatedDriver::disposeBuffers() {
  if (fails("disposeBuffers")) return kAseHwMalfunction;
  if (running_) stop();
  if (!buffersCreated_) return kAseInvalidMode;
  recorder_.close();
  channels_.clear();
  buffersCreated_ = false;
  return kAseOk;
}

AsioError SimulatedDriver::start() {
  if (fails("start")) return kAseHwMalfunction;
  if (!buffersCreated_ || running_) return kAseInvalidMode;
  running_ = true;
  clock_ = std::thread([this] { clockLoop(); });
  return kAseOk;
}

AsioError SimulatedDriver::stop() {
  if (fails("stop")) {
    // A failing stop still halts the clock: the host counts itself stopped.
    running_ = false;
    if (clock_.joinable()) clock_.join();
    return kAseHwMalfunction;
  }
  running_ = false;
  if (clock_.joinable()) clock_.join();
  return kAseOk;
}

void SimulatedDriver::fillInput(int half) {
  std::size_t port = 0;
  const std::size_t frames = input_.frames();
  for (Channel& ch : channels_) {
    if (!ch.isInput) continue;
    std::int32_t* dst = ch.halves[half].data();
    const bool have = port < static_cast<std::size_t>(input_.channels);
    for (std::int32_t i = 0; i < bufferSize_; ++i) {
      const std::size_t frame = inputFrame_ + static_cast<std::size_t>(i);
      float v =
          have && frame < frames ? input_.samples[frame * static_cast<std::size_t>(input_.channels) + port] : 0.0f;
      if (ch.sampleType == kSampleFloat32LSB) {
        std::memcpy(&dst[i], &v, 4);
      } else {
        v = std::clamp(v, -1.0f, 1.0f);
        const double scaled = static_cast<double>(v) * 2147483648.0;
        dst[i] = scaled >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(scaled);
      }
    }
    ++port;
  }
  inputFrame_ += static_cast<std::size_t>(bufferSize_);
}

void SimulatedDriver::recordOutput(int half) {
  if (!recorder_.isOpen()) return;
  std::size_t outputs = 0;
  for (const Channel& ch : channels_) outputs += ch.isInput ? 0 : 1;
  std::size_t port = 0;
  for (const Channel& ch : channels_) {
    if (ch.isInput) continue;
    const std::int32_t* src = ch.halves[half].data();
    for (std::int32_t i = 0; i < bufferSize_; ++i)
      recordScratch_[static_cast<std::size_t>(i) * outputs + port] = src[i];
    ++port;
  }
  recorder_.push(recordScratch_.data(), static_cast<std::size_t>(bufferSize_));
  recordedFrames_ += static_cast<std::uint64_t>(bufferSize_);
}

// Ties the recording to the wall clock: the frame the next buffer lands on and the real time it
// starts at, so that a test can tell when something it did was heard. Once per clock start.
void SimulatedDriver::noteClockStart() {
  if (!recorder_.isOpen()) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  const std::string line = std::to_string(recordedFrames_) + " " + std::to_string(ns) + "\n";
  const int fd = ::open((config_.recordPath + ".clock").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

void SimulatedDriver::sendDueMessages(std::int64_t buffersDone) {
  while (nextMessage_ < config_.messages.size() && config_.messages[nextMessage_].afterBuffers <= buffersDone) {
    const SimulatedMessage& m = config_.messages[nextMessage_++];
    std::int32_t answer = 0;
    if (m.selector == 0) {
      if (callbacks_.sampleRateDidChange) callbacks_.sampleRateDidChange(m.rate);
      rate_ = m.rate;
      answer = 1;
    } else if (callbacks_.asioMessage) {
      answer = callbacks_.asioMessage(kSelectorSupported, m.selector, nullptr, nullptr);
      if (answer != 0) answer = callbacks_.asioMessage(m.selector, m.value, nullptr, nullptr);
      // A host that cannot take a new buffer size in place is asked for a reset.
      if (m.selector == kBufferSizeChange && answer == 0) {
        callbacks_.asioMessage(kResetRequest, 0, nullptr, nullptr);
      }
    }
    stats().lastAnswer = answer;
    ++stats().messagesSent;
  }
}

void SimulatedDriver::clockLoop() {
  using Clock = std::chrono::steady_clock;
  if (config_.realTime) {
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) - 10);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // best effort; refused without the right
  }
  const auto period = std::chrono::nanoseconds(
      static_cast<std::int64_t>(1e9 * static_cast<double>(bufferSize_) / (rate_ > 0 ? rate_ : 48000.0)));
  noteClockStart();
  auto base = Clock::now();
  std::int64_t k = 0;
  std::int64_t done = 0;
  int half = 0;
  while (running_.load(std::memory_order_acquire)) {
    if (!config_.realTime && config_.maxBuffers > 0 && done >= config_.maxBuffers) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const auto due = base + period * k;
    if (config_.realTime) std::this_thread::sleep_until(due);
    fillInput(half);
    if (callbacks_.bufferSwitch) callbacks_.bufferSwitch(half, 1);
    recordOutput(half);
    ++done;
    stats().buffers.fetch_add(1, std::memory_order_relaxed);
    if (config_.realTime) {
      const auto late = Clock::now() - (due + period);
      if (late.count() > 0) {
        stats().misses.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(late).count();
        std::int64_t prev = stats().maxLatenessNs.load();
        while (ns > prev && !stats().maxLatenessNs.compare_exchange_weak(prev, ns)) {}
        // Like a device after a dropout: the clock starts again from now.
        base = Clock::now();
        k = 0;
      }
    }
    ++k;
    half ^= 1;
    sendDueMessages(done);
  }
}

}  // namespace VELMOR::ASIO

#include "AsioBackend.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "SampleConversion.h"
#include "asio/LeftBehind.h"

namespace AUDIO_PROCESSING {
namespace ASIO = VELMOR::ASIO;
namespace {

std::atomic<AsioBackend*> gActiveBackend{nullptr};

constexpr int kMaxDrivers = 32;

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string str(const std::string& s) { return "\"" + IPC::escapeJson(s) + "\""; }
std::string num(long long v) { return std::to_string(v); }
const char* boolText(bool b) { return b ? "true" : "false"; }

std::string channelName(const ASIO::AsioChannelInfo& info, bool input) {
  std::string name(info.name, strnlen(info.name, sizeof info.name));
  if (name.empty()) name = std::string(input ? "Input " : "Output ") + std::to_string(info.channel + 1);
  return name;
}

std::vector<ChannelInfo> toChannelList(const std::vector<ASIO::AsioChannelInfo>& infos, bool input) {
  std::vector<ChannelInfo> out;
  out.reserve(infos.size());
  for (const auto& info : infos) {
    out.push_back(
        ChannelInfo{info.channel, channelName(info, input), input, info.isActive == 1, info.channelGroup, info.type});
  }
  return out;
}

}  // namespace

AsioBackend::AsioBackend() : drivers_(std::make_unique<ASIO::AsioDriverList>()) {}

AsioBackend::AsioBackend(std::unique_ptr<ASIO::AsioDriverList> drivers) : drivers_(std::move(drivers)) {}

AsioBackend::~AsioBackend() {
  if (open_ || driverLoaded_ || driverInitialized_ || buffersCreated_ || started_) close();
  delete blocks_.exchange(nullptr, std::memory_order_acq_rel);
  initialized_ = false;
}

void AsioBackend::logInfo(const char* event, const std::string& payload) const {
  IPC::writeLogLine(IPC::LogChannel::engine, "info", event, "asio.backend", payload);
}

void AsioBackend::logError(const char* event, const std::string& payload) const {
  IPC::writeLogLine(IPC::LogChannel::engine, "error", event, "asio.backend", payload);
}

std::string AsioBackend::nameField() const { return "\"driverName\":" + str(loadedDriverName_); }

// Keeps the driver's own words for a failure, while the driver is still loaded.
void AsioBackend::noteDriverError(const std::string& fallback) {
  const std::string words = ASIO::ASIOLastError();
  lastError_ = words.empty() ? fallback : words;
}

bool AsioBackend::initialize() {
  initialized_ = true;
  return true;
}

void AsioBackend::shutdown() {
  if (open_ || driverLoaded_ || driverInitialized_ || buffersCreated_ || started_) close();
  initialized_ = false;
}

std::vector<DeviceInfo> AsioBackend::listInputDevices() {
  logInfo("asio.enumerate_drivers.start", "{}");
  char names[kMaxDrivers][ASIO::kNameLength] = {};
  const int count = drivers_ ? drivers_->getDriverNames(names, kMaxDrivers) : 0;
  logInfo("asio.enumerate_drivers.driver_names", "{\"count\":" + num(count) + "}");
  std::vector<DeviceInfo> devices;
  for (int i = 0; i < count; ++i) {
    const std::string name(names[i], strnlen(names[i], ASIO::kNameLength - 1));
    devices.push_back(DeviceInfo{name, name, false, 0, 0});
    logInfo("asio.enumerate_drivers.driver_found", "{\"index\":" + num(i) + ",\"name\":" + str(name) + "}");
  }
  if (devices.empty()) logError("asio.enumerate_drivers.empty", "{\"count\":0}");
  logInfo("asio.enumerate_drivers.done", "{\"count\":" + num(static_cast<long long>(devices.size())) + "}");
  return devices;
}

std::vector<DeviceInfo> AsioBackend::listOutputDevices() { return listInputDevices(); }

std::vector<ChannelInfo> AsioBackend::listInputChannels() { return toChannelList(allInputInfos_, true); }
std::vector<ChannelInfo> AsioBackend::listOutputChannels() { return toChannelList(allOutputInfos_, false); }

bool AsioBackend::open(const StreamConfig& config, StreamClientIface* client) {
  const std::string requested = "\"driverName\":" + str(config.asioDriverName);
  std::string devices;
  if (!config.outputDeviceName.empty()) devices += ",\"outputDevice\":" + str(config.outputDeviceName);
  if (!config.inputDeviceName.empty()) devices += ",\"inputDevice\":" + str(config.inputDeviceName);
  logInfo("asio.open.start",
          "{" + requested + ",\"sampleRate\":" + num(config.sampleRate) +
              ",\"framesPerBuffer\":" + num(config.framesPerBuffer) + ",\"inputOffset\":" + num(config.inputIndex) +
              ",\"inputCount\":" + num(config.inputCount) + ",\"outputOffset\":" + num(config.outputIndex) +
              ",\"outputCount\":" + num(config.outputCount) + devices + "}");
  // A stream the driver asked to rebuild is torn down here and opened afresh.
  if (initialized_ && open_ && reopenNeeded()) {
    const int reason = reopenReason();
    logInfo("asio.open.reopen", "{" + nameField() + ",\"reason\":" +
                                    str(reason == ASIO::kResyncRequest ? "resync request"
                                        : reason == kReopenForRate     ? "sample rate change"
                                                                       : "reset request") +
                                    "}");
    close();
  }
  if (!initialized_ || open_) {
    logError("asio.open.fail", "{" + requested + ",\"reason\":\"backend not initialized or already open\"}");
    return false;
  }
  if (config.asioDriverName.empty()) {
    logError("asio.open.fail", "{\"reason\":\"empty driver name\"}");
    return false;
  }
  // A failed open leaves the configuration of the last open as it was.
  const StreamConfig previous = config_;
  lastError_.clear();
  client_ = client;
  config_ = config;
  currentSampleRate_ = 0.0;
  reopenReason_ = 0;
  deviceChoices_.clear();
  openNotes_.clear();
  if (!loadDriver(config.asioDriverName)) {
    lastError_ = "no driver named \"" + config.asioDriverName + "\" could be loaded";
    logError("asio.open.fail", "{" + requested + ",\"stage\":\"loadDriver\"}");
    client_ = nullptr;
    open_ = false;
    started_ = false;
    config_ = previous;
    return false;
  }
  const char* failedStage = nullptr;
  if (!initDriver())
    failedStage = "initDriver";
  else if (!queryCapabilities())
    failedStage = "queryDriverCapabilities";
  else if (!prepareChannelInfos())
    failedStage = "prepareChannelInfos";
  else if (!createBuffers())
    failedStage = "createBuffers";
  if (failedStage != nullptr) {
    if (lastError_.empty())
      noteDriverError(std::string("driver \"") + loadedDriverName_ + "\" failed at " + failedStage);
    logError("asio.open.fail",
             "{" + nameField() + ",\"stage\":\"" + failedStage + "\",\"lastError\":" + str(lastError_) + "}");
    close();
    config_ = previous;
    return false;
  }
  reopenReason_ = 0;
  gActiveBackend.store(this, std::memory_order_release);
  open_ = true;
  logInfo("asio.open.done", "{" + nameField() + ",\"effectiveSampleRate\":" + num(config_.sampleRate) +
                                ",\"effectiveFramesPerBuffer\":" + num(config_.framesPerBuffer) +
                                ",\"openedInputs\":" + num(static_cast<long long>(usedInputInfos_.size())) +
                                ",\"openedOutputs\":" + num(static_cast<long long>(usedOutputInfos_.size())) + "}");
  return true;
}

bool AsioBackend::loadDriver(const std::string& name) {
  const std::string field = "\"driverName\":" + str(name);
  logInfo("asio.load_driver.start", "{" + field + "}");
  if (driverLoaded_) {
    logError("asio.load_driver.fail", "{" + field + ",\"reason\":\"driver already loaded\"}");
    return false;
  }
  loadedDriverName_ = name;
  if (drivers_ && drivers_->loadDriver(name)) {
    driverLoaded_ = true;
    logInfo("asio.load_driver.done", "{" + field + "}");
    return true;
  }
  logError("asio.load_driver.fail", "{" + field + ",\"reason\":\"sdk loadDriver returned false\"}");
  loadedDriverName_.clear();
  return false;
}

bool AsioBackend::initDriver() {
  logInfo("asio.init_driver.start", "{" + nameField() + "}");
  if (!driverLoaded_) {
    logError("asio.init_driver.fail", "{" + nameField() + ",\"reason\":\"driver not loaded\"}");
    return false;
  }
  ASIO::ASIOChooseDevices(config_.outputDeviceName, config_.inputDeviceName);
  driverInfo_ = ASIO::AsioDriverInfo{};
  driverInfo_.asioVersion = 2;
  std::strncpy(driverInfo_.name, loadedDriverName_.c_str(), sizeof driverInfo_.name - 1);
  const ASIO::AsioError error = ASIO::ASIOInit(&driverInfo_);
  for (const ASIO::AsioDeviceInfo& d : ASIO::ASIOGetDevices()) {
    deviceChoices_.push_back(
        DeviceChoice{d.name, d.inputChannels, d.outputChannels, d.isDefaultInput, d.isDefaultOutput});
  }
  openNotes_ = ASIO::ASIODeviceNotes();
  for (const std::string& note : openNotes_) {
    IPC::writeLogLine(IPC::LogChannel::engine, "warn", "asio.open.device_fallback", "asio.backend",
                      "{" + nameField() + ",\"note\":" + str(note) + "}");
  }
  if (error != ASIO::kAseOk) {
    // The driver's full words first; the record's message field holds only 123 characters.
    const std::string record(driverInfo_.errorMessage,
                             strnlen(driverInfo_.errorMessage, sizeof driverInfo_.errorMessage));
    noteDriverError(record.empty() ? "driver \"" + loadedDriverName_ + "\" did not initialise" : record);
    logError("asio.init_driver.fail", "{" + nameField() + ",\"asioError\":" + num(error) + "}");
    return false;
  }
  driverInitialized_ = true;
  logInfo("asio.init_driver.done", "{" + nameField() + ",\"driverVersion\":" + num(driverInfo_.driverVersion) + "}");
  return true;
}

std::int32_t AsioBackend::chooseBufferSize(std::int32_t wanted, std::int32_t minBuffer, std::int32_t maxBuffer,
                                           std::int32_t preferredBuffer, std::int32_t granularity) {
  std::int32_t w = wanted;
  if (w < 1) w = preferredBuffer;
  if (w < 1) w = minBuffer;
  if (w < minBuffer) w = minBuffer;
  if (w > maxBuffer) w = maxBuffer;
  std::int32_t k = w;
  if (granularity > 0) {
    k = w - (w - minBuffer) % granularity;
  } else {
    // Power-of-two steps, in 64 bits so that the doubling cannot overflow.
    std::int64_t size = minBuffer;
    while (size < w && size > 0) size *= 2;
    if (size > maxBuffer) {
      size = maxBuffer;
      while (size > w && size > minBuffer) size /= 2;
    }
    k = static_cast<std::int32_t>(size);
  }
  if (k < minBuffer) k = minBuffer;
  if (k > maxBuffer) k = maxBuffer;
  return k;
}

bool AsioBackend::queryCapabilities() {
  logInfo("asio.query_capabilities.start", "{" + nameField() + "}");
  ASIO::AsioError error = ASIO::ASIOGetChannels(&numInputChannels_, &numOutputChannels_);
  if (error != ASIO::kAseOk) {
    logError("asio.query_capabilities.fail",
             "{" + nameField() + ",\"stage\":\"ASIOGetChannels\",\"asioError\":" + num(error) + "}");
    return false;
  }
  error = ASIO::ASIOGetBufferSize(&minBuffer_, &maxBuffer_, &preferredBuffer_, &granularity_);
  if (error != ASIO::kAseOk) {
    logError("asio.query_capabilities.fail",
             "{" + nameField() + ",\"stage\":\"ASIOGetBufferSize\",\"asioError\":" + num(error) + "}");
    return false;
  }
  if (config_.sampleRate > 0) {
    const double rate = config_.sampleRate;
    const std::string requested = ",\"requested\":" + num(config_.sampleRate);
    if (ASIO::ASIOCanSampleRate(rate) != ASIO::kAseOk) {
      logError("asio.sample_rate.unsupported", "{" + nameField() + requested + "}");
    } else if ((error = ASIO::ASIOSetSampleRate(rate)) != ASIO::kAseOk) {
      logError("asio.sample_rate.apply_fail", "{" + nameField() + requested + ",\"asioError\":" + num(error) + "}");
    } else {
      currentSampleRate_ = rate;
      logInfo("asio.sample_rate.applied", "{" + nameField() + requested + "}");
    }
  }
  if (!(currentSampleRate_.load() > 0.0)) {
    double reported = 0.0;
    const bool ok = ASIO::ASIOGetSampleRate(&reported) == ASIO::kAseOk && reported > 0.0;
    currentSampleRate_ = ok ? reported : 48000.0;
  }
  bufferSize_ = chooseBufferSize(config_.framesPerBuffer, minBuffer_, maxBuffer_, preferredBuffer_, granularity_);
  config_.sampleRate = static_cast<std::int32_t>(currentSampleRate_.load());
  config_.framesPerBuffer = bufferSize_;
  logInfo("asio.query_capabilities.done",
          "{" + nameField() + ",\"inputChannels\":" + num(numInputChannels_) +
              ",\"outputChannels\":" + num(numOutputChannels_) + ",\"minBuffer\":" + num(minBuffer_) +
              ",\"maxBuffer\":" + num(maxBuffer_) + ",\"preferredBuffer\":" + num(preferredBuffer_) +
              ",\"granularity\":" + num(granularity_) + ",\"sampleRate\":" + num(config_.sampleRate) +
              ",\"framesPerBuffer\":" + num(config_.framesPerBuffer) + "}");
  return true;
}

bool AsioBackend::prepareChannelInfos() {
  logInfo("asio.prepare_channels.start", "{" + nameField() + ",\"inputOffset\":" + num(config_.inputIndex) +
                                             ",\"inputCount\":" + num(config_.inputCount) +
                                             ",\"outputOffset\":" + num(config_.outputIndex) +
                                             ",\"outputCount\":" + num(config_.outputCount) + "}");
  auto fail = [&](const std::string& rest) {
    logError("asio.prepare_channels.fail", "{" + nameField() + "," + rest + "}");
    return false;
  };
  if (config_.inputIndex < 0 || config_.outputIndex < 0) return fail("\"reason\":\"negative offset\"");
  if (config_.inputIndex > numInputChannels_ || config_.outputIndex > numOutputChannels_) {
    return fail("\"reason\":\"offset out of range\"");
  }
  const std::int32_t used = std::min(numOutputChannels_ - config_.outputIndex, config_.outputCount);
  if (used <= 0) return fail("\"reason\":\"no requested outputs\"");
  const std::int32_t inputs = std::max(0, std::min(numInputChannels_ - config_.inputIndex, config_.inputCount));
  const auto I = static_cast<std::size_t>(inputs);
  const auto U = static_cast<std::size_t>(used);
  usedInputInfos_.assign(I, {});
  usedOutputInfos_.assign(U, {});
  allInputInfos_.assign(static_cast<std::size_t>(std::max(0, numInputChannels_)), {});
  allOutputInfos_.assign(static_cast<std::size_t>(std::max(0, numOutputChannels_)), {});
  for (int pass = 0; pass < 2; ++pass) {
    auto& all = pass == 0 ? allInputInfos_ : allOutputInfos_;
    for (std::size_t c = 0; c < all.size(); ++c) {
      ASIO::AsioChannelInfo info{};
      info.channel = static_cast<std::int32_t>(c);
      info.isInput = pass == 0 ? 1 : 0;
      if (ASIO::ASIOGetChannelInfo(&info) == ASIO::kAseOk) {
        all[c] = info;
      } else {
        all[c] = ASIO::AsioChannelInfo{};
        all[c].channel = static_cast<std::int32_t>(c);
        all[c].isInput = info.isInput;
      }
    }
  }
  bufferInfos_.assign(I + U, {});
  for (int pass = 0; pass < 2; ++pass) {
    const bool input = pass == 0;
    const std::size_t count = input ? I : U;
    for (std::size_t n = 0; n < count; ++n) {
      const std::int32_t c = (input ? config_.inputIndex : config_.outputIndex) + static_cast<std::int32_t>(n);
      ASIO::AsioChannelInfo info{};
      info.channel = c;
      info.isInput = input ? 1 : 0;
      const ASIO::AsioError error = ASIO::ASIOGetChannelInfo(&info);
      const std::string prefix = input ? "input" : "output";
      if (error != ASIO::kAseOk) {
        return fail("\"stage\":\"" + prefix + " ASIOGetChannelInfo\",\"channel\":" + num(c) +
                    ",\"asioError\":" + num(error));
      }
      if (info.type != ASIO::kSampleInt32LSB && info.type != ASIO::kSampleFloat32LSB) {
        return fail("\"stage\":\"" + prefix + " sample type\",\"channel\":" + num(c) +
                    ",\"sampleType\":" + num(info.type));
      }
      (input ? usedInputInfos_ : usedOutputInfos_)[n] = info;
      ASIO::AsioBufferInfo& b = bufferInfos_[input ? n : I + n];
      b = ASIO::AsioBufferInfo{};
      b.isInput = input ? 1 : 0;
      b.channelNum = c;
    }
  }
  logInfo("asio.prepare_channels.done",
          "{" + nameField() + ",\"preparedInputs\":" + num(inputs) + ",\"preparedOutputs\":" + num(used) + "}");
  return true;
}

bool AsioBackend::createBuffers() {
  const auto I = usedInputInfos_.size();
  const auto U = usedOutputInfos_.size();
  const auto total = static_cast<std::int32_t>(I + U);
  logInfo("asio.create_buffers.start",
          "{" + nameField() + ",\"bufferCount\":" + num(total) + ",\"bufferSize\":" + num(bufferSize_) + "}");
  callbacks_.bufferSwitch = &AsioBackend::onBufferSwitch;
  callbacks_.sampleRateDidChange = &AsioBackend::onSampleRateDidChange;
  callbacks_.asioMessage = &AsioBackend::asioMessage;
  callbacks_.bufferSwitchTimeInfo = &AsioBackend::onBufferSwitchTimeInfo;
  const ASIO::AsioError error = ASIO::ASIOCreateBuffers(bufferInfos_.data(), total, bufferSize_, &callbacks_);
  if (error != ASIO::kAseOk) {
    logError("asio.create_buffers.fail", "{" + nameField() + ",\"asioError\":" + num(error) + "}");
    return false;
  }
  buffersCreated_ = true;
  const auto frames = static_cast<std::size_t>(std::max(bufferSize_, 0));
  auto blocks = std::make_unique<Blocks>();
  blocks->infos = bufferInfos_;
  for (const auto& info : usedInputInfos_) blocks->inputTypes.push_back(info.type);
  for (const auto& info : usedOutputInfos_) blocks->outputTypes.push_back(info.type);
  blocks->inputBlocks.assign(I, std::vector<float>(frames, 0.0f));
  blocks->outputBlocks.assign(U, std::vector<float>(frames, 0.0f));
  for (auto& b : blocks->inputBlocks) blocks->inputPointers.push_back(b.data());
  for (auto& b : blocks->outputBlocks) blocks->outputPointers.push_back(b.data());
  blocks->frames = bufferSize_;
  blocks->client = client_;
  delete blocks_.exchange(blocks.release(), std::memory_order_acq_rel);
  logInfo("asio.create_buffers.done", "{" + nameField() + ",\"inputCount\":" + num(static_cast<long long>(I)) +
                                          ",\"outputCount\":" + num(static_cast<long long>(U)) + "}");
  return true;
}

void AsioBackend::processBlock(std::int32_t half) {
  if (half != 0 && half != 1) return;
  Blocks* blocks = blocks_.load(std::memory_order_acquire);
  if (blocks == nullptr) return;
  // Counted in before anything else: a stop that finds a switch still inside
  // afterwards knows the audio thread is stuck in it.
  blocks->inside.fetch_add(1, std::memory_order_seq_cst);
  blocks->sinceNs.store(steadyNs(), std::memory_order_relaxed);
  processBlocks(*blocks, half);
  blocks->sinceNs.store(0, std::memory_order_relaxed);
  blocks->inside.fetch_sub(1, std::memory_order_seq_cst);
}

// Touches nothing but the blocks and the driver's buffers they point to.
void AsioBackend::processBlocks(Blocks& b, std::int32_t half) {
  const std::size_t I = b.inputTypes.size();
  const std::size_t U = b.outputTypes.size();
  const std::int32_t frames = b.frames;
  if (b.client != nullptr && frames >= 1) {
    for (std::size_t n = 0; n < I; ++n) {
      const void* src = b.infos[n].buffers[half];
      float* dst = b.inputBlocks[n].data();
      if (src == nullptr || dst == nullptr) continue;
      switch (b.inputTypes[n]) {
        case ASIO::kSampleInt32LSB: int32ToFloat(static_cast<const std::int32_t*>(src), dst, frames); break;
        case ASIO::kSampleFloat32LSB: std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(frames)); break;
        default: std::fill_n(dst, frames, 0.0f); break;
      }
    }
  }
  for (auto& block : b.outputBlocks) std::fill(block.begin(), block.end(), 0.0f);
  // Without a client the driver still gets silence, never stale samples.
  if (b.client != nullptr) {
    const AudioBufferView inputs(I ? b.inputPointers.data() : nullptr, static_cast<std::int32_t>(I), frames);
    const AudioBufferView outputs(U ? b.outputPointers.data() : nullptr, static_cast<std::int32_t>(U), frames);
    b.client->process(inputs, outputs);
  }
  if (frames < 1) return;
  for (std::size_t n = 0; n < U; ++n) {
    void* dst = b.infos[I + n].buffers[half];
    if (dst == nullptr) continue;
    const float* src = b.outputBlocks[n].data();
    switch (b.outputTypes[n]) {
      case ASIO::kSampleInt32LSB: floatToInt32(src, static_cast<std::int32_t*>(dst), frames); break;
      case ASIO::kSampleFloat32LSB: std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(frames)); break;
      default: break;
    }
  }
}

std::string AsioBackend::stallText() const {
  if (stalled_.load(std::memory_order_acquire)) return stallWhy_;
  const Blocks* blocks = blocks_.load(std::memory_order_acquire);
  if (blocks == nullptr) return {};
  const std::int64_t since = blocks->sinceNs.load(std::memory_order_relaxed);
  if (since == 0 || steadyNs() - since < std::chrono::nanoseconds(kStalledBlock).count()) return {};
  return "the audio thread has not returned from a block for " + num((steadyNs() - since) / 1000000) + " ms";
}

bool AsioBackend::stopDriverWithin(ASIO::AsioError& error) {
  auto done = std::make_shared<std::promise<ASIO::AsioError>>();
  std::future<ASIO::AsioError> answer = done->get_future();
  try {
    std::thread([done] { done->set_value(ASIO::ASIOStop()); }).detach();
  } catch (const std::system_error&) {
    error = ASIO::ASIOStop();  // no thread to spare: stop it here
    return true;
  }
  if (answer.wait_for(kDriverStopWait) != std::future_status::ready) return false;
  error = answer.get();
  return true;
}

void AsioBackend::stopStarted(const char* event) {
  ASIO::AsioError error = ASIO::kAseOk;
  if (!stopDriverWithin(error)) {
    started_ = false;
    leaveStreamBehind("the driver did not stop within " + num(kDriverStopWait.count()) +
                      " ms: its audio thread is stuck in a block");
    return;
  }
  if (error != ASIO::kAseOk)
    logError("asio.stop.fail", "{" + nameField() + ",\"asioError\":" + num(error) + "}");
  else
    logInfo(event, "{" + nameField() + "}");
  started_ = false;
  // A driver may let go of a thread it could not stop (System audio does, after
  // its own wait): a switch still inside means that thread is stuck in it.
  const Blocks* blocks = blocks_.load(std::memory_order_acquire);
  if (blocks != nullptr && blocks->inside.load(std::memory_order_seq_cst) != 0) {
    leaveStreamBehind("the driver stopped, but its audio thread is still stuck in a block");
  }
}

void AsioBackend::leaveStreamBehind(const std::string& why) {
  stallWhy_ = why + "; the stream was left behind and no stream opens until the engine restarts";
  stalled_.store(true, std::memory_order_release);
  AsioBackend* self = this;
  gActiveBackend.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  // Never freed: the stuck thread is inside them, and inside the driver.
  ASIO::leaveBehind(blocks_.exchange(nullptr, std::memory_order_acq_rel));
  if (drivers_) drivers_->abandonCurrentDriver();
  logError("asio.stream.left_behind", "{" + nameField() + ",\"reason\":" + str(why) + "}");
  lastError_ = stallWhy_;
  buffersCreated_ = false;
  driverInitialized_ = false;
  driverLoaded_ = false;
  loadedDriverName_.clear();
  bufferInfos_.clear();
  usedInputInfos_.clear();
  usedOutputInfos_.clear();
  client_ = nullptr;
  open_ = false;
  started_ = false;
  reopenReason_ = 0;
}

void AsioBackend::onBufferSwitch(std::int32_t half, ASIO::AsioBool) {
  if (AsioBackend* b = gActiveBackend.load(std::memory_order_acquire)) b->processBlock(half);
}

ASIO::AsioTime* AsioBackend::onBufferSwitchTimeInfo(ASIO::AsioTime* time, std::int32_t half, ASIO::AsioBool) {
  if (AsioBackend* b = gActiveBackend.load(std::memory_order_acquire)) b->processBlock(half);
  return time;
}

void AsioBackend::onSampleRateDidChange(double rate) {
  AsioBackend* b = gActiveBackend.load(std::memory_order_acquire);
  if (b == nullptr) return;
  b->currentSampleRate_.store(rate, std::memory_order_relaxed);
  // The engine runs at the rate it opened with; a new device rate needs a new open.
  if (static_cast<std::int32_t>(rate) != b->config_.sampleRate) {
    int none = 0;
    b->reopenReason_.compare_exchange_strong(none, kReopenForRate, std::memory_order_acq_rel);
  }
}

std::int32_t AsioBackend::asioMessage(std::int32_t selector, std::int32_t value, void*, double*) {
  AsioBackend* b = gActiveBackend.load(std::memory_order_acquire);
  auto markReopen = [b](int reason) {
    if (b == nullptr) return;
    int none = 0;
    b->reopenReason_.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
  };
  switch (selector) {
    // Every selector is understood except an in-place buffer-size change: the
    // buffers cannot be rebuilt while running, so the driver falls back to a reset.
    case ASIO::kSelectorSupported: return value == ASIO::kBufferSizeChange ? 0 : 1;
    case ASIO::kEngineVersion: return 2;
    case ASIO::kResetRequest: markReopen(ASIO::kResetRequest); return 1;
    case ASIO::kBufferSizeChange: return 0;
    case ASIO::kResyncRequest: markReopen(ASIO::kResyncRequest); return 1;
    case ASIO::kLatenciesChanged: return 1;
    default: return 0;
  }
}

bool AsioBackend::start() {
  logInfo("asio.start.start",
          "{" + nameField() + ",\"open\":" + boolText(open_) + ",\"started\":" + boolText(started_) + "}");
  lastError_.clear();
  if (open_ && !started_ && !reopenNeeded()) {
    const ASIO::AsioError error = ASIO::ASIOStart();
    if (error != ASIO::kAseOk) {
      noteDriverError("driver \"" + loadedDriverName_ + "\" did not start");
      logError("asio.start.fail", "{" + nameField() + ",\"asioError\":" + num(error) + "}");
      return false;
    }
    started_ = true;
    logInfo("asio.start.done", "{" + nameField() + "}");
    return true;
  }
  logError("asio.start.fail", "{" + nameField() + ",\"reason\":\"stream not open or already started\"}");
  return false;
}

void AsioBackend::stop() {
  if (!started_) return;
  logInfo("asio.stop.start", "{" + nameField() + "}");
  stopStarted("asio.stop.done");
}

void AsioBackend::close() {
  logInfo("asio.close.start", "{" + nameField() + ",\"started\":" + boolText(started_) +
                                  ",\"buffersCreated\":" + boolText(buffersCreated_) + "}");
  if (started_) stopStarted("asio.stop.done");
  // A stream left behind was closed then, without its driver.
  if (!open_ && !driverLoaded_ && !buffersCreated_ && stalled_.load(std::memory_order_acquire)) {
    logInfo("asio.close.done", "{}");
    return;
  }
  if (buffersCreated_) {
    ASIO::ASIODisposeBuffers();
    buffersCreated_ = false;
  }
  // The driver no longer switches buffers; detach before anything is freed.
  AsioBackend* self = this;
  gActiveBackend.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  delete blocks_.exchange(nullptr, std::memory_order_acq_rel);
  driverInitialized_ = false;
  driverLoaded_ = false;
  if (drivers_) drivers_->removeCurrentDriver();
  loadedDriverName_.clear();
  bufferInfos_.clear();
  usedInputInfos_.clear();
  usedOutputInfos_.clear();
  client_ = nullptr;
  open_ = false;
  started_ = false;
  reopenReason_ = 0;
  logInfo("asio.close.done", "{}");
}

}  // namespace AUDIO_PROCESSING

#include "LinuxPlatformAdapter.h"

#include <istream>
#include <ostream>
#include <sstream>

#include "ipc/CommandRouter.h"
#include "ipc/JsonText.h"
#include "ipc/Log.h"

namespace AUDIO_PROCESSING {
namespace {

using IPC::CommandResult;
using IPC::escapeJson;
using IPC::makeErrorResult;
using IPC::makeOkResult;

constexpr int kSampleRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kBufferSizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048};

// A client that produces nothing; used to open a driver briefly to read its channels.
class NoopStreamClient final : public StreamClientIface {
 public:
  void process(const AudioBufferView&, const AudioBufferView&) override {}
};

void logInfo(const char* event, const char* command, const std::string& payload) {
  IPC::writeLogLine(IPC::LogChannel::engine, "info", event, command, payload);
}

std::string u32(std::int32_t v) { return std::to_string(static_cast<std::uint32_t>(v)); }

std::string quoted(const std::string& s) { return "\"" + escapeJson(s) + "\""; }

std::string channelBrief(const std::vector<ChannelInfo>& channels) {
  std::string out = "[";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i) out += ",";
    out += "{\"index\":" + u32(channels[i].index) + ",\"name\":" + quoted(channels[i].name) + "}";
  }
  return out + "]";
}

std::string deviceList(const std::vector<DeviceChoice>& devices, bool input) {
  std::string out = "[";
  for (const DeviceChoice& d : devices) {
    const std::int32_t channels = input ? d.inputChannels : d.outputChannels;
    if (channels <= 0) continue;
    if (out.size() > 1) out += ",";
    out += "{\"name\":" + quoted(d.name) + ",\"channels\":" + std::to_string(channels) +
           ",\"isDefault\":" + ((input ? d.isDefaultInput : d.isDefaultOutput) ? "true" : "false") + "}";
  }
  return out + "]";
}

std::string textList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + quoted(texts[i]);
  return out + "]";
}

// A device named in a payload: absent, or a text of at most kMaxDeviceName bytes.
constexpr std::size_t kMaxDeviceName = 512;
enum class DeviceField { Absent, Given, Refused };
DeviceField readDeviceName(const std::string& payload, const char* key, std::string& name, std::string& error) {
  std::string raw;
  if (!IPC::findTopLevelField(payload, key, raw)) return DeviceField::Absent;
  if (!IPC::parseStringValue(raw, name)) {
    error = std::string("payload.") + key + " must be a device name (a string; empty for the default device)";
    return DeviceField::Refused;
  }
  if (name.size() > kMaxDeviceName) {
    error = std::string("payload.") + key + " is longer than " + std::to_string(kMaxDeviceName) + " bytes";
    return DeviceField::Refused;
  }
  return DeviceField::Given;
}

void printDriverList(std::ostream& out, const std::vector<DeviceInfo>& drivers) {
  out << "ASIO drivers:\n";
  if (drivers.empty()) out << "  <none>\n";
  for (std::size_t i = 0; i < drivers.size(); ++i) {
    out << "  [" << i << "] " << drivers[i].name << " | id=" << drivers[i].id
        << " | channels=" << drivers[i].inputChannels;
    if (drivers[i].isDefault) out << " | default";
    out << "\n";
  }
}

void printChannelList(std::ostream& out, const char* heading, const std::vector<ChannelInfo>& channels) {
  out << heading << " channels:\n";
  if (channels.empty()) out << "  <none>\n";
  for (const auto& c : channels) {
    out << "  [" << c.index << "] " << c.name << " | active=" << (c.isActive ? "true" : "false")
        << " | group=" << c.group << " | sampleType=" << c.sampleType << "\n";
  }
}

// Reads the next word as an unsigned decimal number.
enum class Word { Missing, Invalid, Ok };
Word readIndex(std::istream& args, std::uint32_t& value) {
  std::string word;
  if (!(args >> word)) return Word::Missing;
  return IPC::parseUnsignedValue(word, value) ? Word::Ok : Word::Invalid;
}

}  // namespace

std::unique_ptr<PlatformAdapterIface> createPlatformAdapter() { return std::make_unique<LinuxPlatformAdapter>(); }

CommandResult LinuxPlatformAdapter::validateStreamConfig(const StreamConfig& config) {
  if (config.asioDriverName.empty()) {
    return makeErrorResult("INVALID_ARGUMENT", "No ASIO driver selected. Set config.asioDriverName first.", "{}");
  }
  return makeOkResult("{}");
}

void LinuxPlatformAdapter::fillCacheIfEmpty(Stream& stream) {
  if (driverCache_.empty()) driverCache_ = stream.listInputDevices();
}

void LinuxPlatformAdapter::registerJsonCommands(IPC::CommandRouter& router, Stream& stream, StreamConfig& config,
                                                RunOnControl runOnControl) {
  using IPC::CommandClass;
  using IPC::CommandRequest;
  auto reg = [&](const char* name, auto body) {
    router.registerCommand(name, CommandClass::control,
                           [runOnControl, body](const CommandRequest& request) -> CommandResult {
                             return runOnControl([body, payload = request.payload] { return body(payload); });
                           });
  };
  Stream* s = &stream;
  StreamConfig* c = &config;
  reg("engine.get_drivers_info",
      [this, s](const std::string&) { return getDriversInfo("engine.get_drivers_info", *s); });
  reg("engine.list_asio", [this, s](const std::string&) { return getDriversInfo("engine.list_asio", *s); });
  reg("engine.refresh_audio_config", [this, s](const std::string&) { return refreshAudioConfig(*s); });
  reg("engine.get_driver_details", [this, s, c](const std::string& p) { return getDriverDetails(p, *s, *c); });
  reg("engine.apply_driver_config", [this, s, c](const std::string& p) { return applyDriverConfig(p, *s, *c); });
  reg("engine.select_driver", [this, s, c](const std::string& p) { return selectDriver(p, *s, *c); });
  reg("engine.list_channels", [this, s](const std::string& p) { return listChannels(p, *s); });
  reg("engine.select_input", [this, s, c](const std::string& p) { return selectChannel(true, p, *s, *c); });
  reg("engine.select_output", [this, s, c](const std::string& p) { return selectChannel(false, p, *s, *c); });
}

CommandResult LinuxPlatformAdapter::getDriversInfo(const char* command, Stream& stream) {
  logInfo("audio.drivers.scan.start", command, "{}");
  driverCache_ = stream.listInputDevices();
  std::string out = "{\"drivers\":[";
  for (std::size_t i = 0; i < driverCache_.size(); ++i) {
    const DeviceInfo& d = driverCache_[i];
    if (i) out += ",";
    out += "{\"index\":" + std::to_string(i) + ",\"name\":" + quoted(d.name) + ",\"id\":" + quoted(d.id) +
           ",\"channels\":" + std::to_string(d.inputChannels) + ",\"isDefault\":" + (d.isDefault ? "true" : "false") +
           "}";
  }
  out += "]}";
  logInfo("audio.drivers.scan.done", command, "{\"driversCount\":" + std::to_string(driverCache_.size()) + "}");
  return makeOkResult(out);
}

CommandResult LinuxPlatformAdapter::refreshAudioConfig(Stream& stream) {
  logInfo("audio.drivers.refresh.start", "engine.refresh_audio_config", "{}");
  driverCache_ = stream.listInputDevices();
  const std::string out = "{\"driversCount\":" + std::to_string(driverCache_.size()) + "}";
  logInfo("audio.drivers.refresh.done", "engine.refresh_audio_config", out);
  return makeOkResult(out);
}

CommandResult LinuxPlatformAdapter::getDriverDetails(const std::string& payload, Stream& stream, StreamConfig& config) {
  constexpr const char* kCmd = "engine.get_driver_details";
  std::uint32_t index = 0;
  if (!IPC::getUintField(payload, "index", index)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.index is required", "{}");
  }
  const std::string indexText = std::to_string(index);
  logInfo("audio.driver.details.start", kCmd, "{\"index\":" + indexText + "}");
  fillCacheIfEmpty(stream);
  if (index >= driverCache_.size()) {
    logInfo("audio.driver.details.fail", kCmd,
            "{\"index\":" + indexText + ",\"reason\":\"driver index out of range\"}");
    return makeErrorResult("INVALID_ARGUMENT", "Driver index is out of range", "{}");
  }
  const std::string name = driverCache_[index].name;
  std::vector<ChannelInfo> inputs;
  std::vector<ChannelInfo> outputs;
  std::vector<DeviceChoice> devices;
  std::vector<std::string> notes;
  if (stream.isOpen() && config.asioDriverName == name) {
    inputs = stream.listInputChannels();
    outputs = stream.listOutputChannels();
    devices = stream.deviceChoices();
    notes = stream.openNotes();
  } else if (stream.isOpen() || stream.isStarted()) {
    logInfo("audio.driver.details.fail", kCmd, "{\"index\":" + indexText + ",\"reason\":\"stream busy\"}");
    return makeErrorResult("BUSY", "Close engine stream before probing another driver", "{}");
  } else {
    const StreamConfig saved = config;
    config.asioDriverName = name;
    NoopStreamClient noop;
    if (!stream.open(config, &noop)) {
      config = saved;
      logInfo("audio.driver.details.fail", kCmd,
              "{\"index\":" + indexText + ",\"driver\":" + quoted(name) + ",\"reason\":\"stream open failed\"}");
      // The device's own words, as engine.open gives them, so that the user learns why.
      const std::string words = stream.lastError();
      return makeErrorResult("INTERNAL", "Failed to open selected driver for details probe",
                             words.empty() ? "{}" : "{\"lastError\":" + quoted(words) + "}");
    }
    inputs = stream.listInputChannels();
    outputs = stream.listOutputChannels();
    devices = stream.deviceChoices();
    notes = stream.openNotes();
    stream.close();
    config = saved;
  }
  std::string out = "{\"index\":" + indexText + ",\"name\":" + quoted(name) + ",\"inputs\":" + channelBrief(inputs) +
                    ",\"outputs\":" + channelBrief(outputs) + ",\"current\":{\"inputIndex\":" + u32(config.inputIndex) +
                    ",\"inputCount\":" + u32(config.inputCount) + ",\"outputIndex\":" + u32(config.outputIndex) +
                    ",\"outputCount\":" + u32(config.outputCount) + "},\"sampleRates\":[";
  for (std::size_t i = 0; i < std::size(kSampleRates); ++i) out += (i ? "," : "") + std::to_string(kSampleRates[i]);
  out += "],\"bufferSizes\":[";
  for (std::size_t i = 0; i < std::size(kBufferSizes); ++i) out += (i ? "," : "") + std::to_string(kBufferSizes[i]);
  out += "],\"defaults\":{\"sampleRate\":" + u32(config.sampleRate) + ",\"bufferSize\":" + u32(config.framesPerBuffer) +
         "}";
  // A driver with a choice of devices lists them, with the names configured ("" for the default).
  if (!devices.empty()) {
    out += ",\"outputDevices\":" + deviceList(devices, false) + ",\"inputDevices\":" + deviceList(devices, true) +
           ",\"currentDevices\":{\"output\":" + quoted(config.outputDeviceName) +
           ",\"input\":" + quoted(config.inputDeviceName) + "}";
  }
  if (!notes.empty()) out += ",\"notes\":" + textList(notes);
  out += "}";
  logInfo("audio.driver.details.done", kCmd,
          "{\"index\":" + indexText + ",\"driver\":" + quoted(name) + ",\"inputs\":" + std::to_string(inputs.size()) +
              ",\"outputs\":" + std::to_string(outputs.size()) + "}");
  return makeOkResult(out);
}

CommandResult LinuxPlatformAdapter::applyDriverConfig(const std::string& payload, Stream& stream,
                                                      StreamConfig& config) {
  constexpr const char* kCmd = "engine.apply_driver_config";
  logInfo("audio.config.apply.start", kCmd, IPC::sanitizeRawJson(payload));
  if (stream.isOpen() || stream.isStarted()) {
    logInfo("audio.config.apply.fail", kCmd, "{\"reason\":\"stream busy\"}");
    return makeErrorResult("BUSY", "Close engine stream before applying driver config", "{}");
  }
  std::uint32_t driverIndex = 0;
  if (!IPC::getUintField(payload, "driverIndex", driverIndex)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.driverIndex is required", "{}");
  }
  fillCacheIfEmpty(stream);
  if (driverIndex >= driverCache_.size()) {
    return makeErrorResult("INVALID_ARGUMENT", "Driver index is out of range", "{}");
  }
  std::string outputDevice;
  std::string inputDevice;
  std::string refusal;
  const DeviceField outputGiven = readDeviceName(payload, "outputDevice", outputDevice, refusal);
  const DeviceField inputGiven =
      outputGiven == DeviceField::Refused ? outputGiven : readDeviceName(payload, "inputDevice", inputDevice, refusal);
  if (outputGiven == DeviceField::Refused || inputGiven == DeviceField::Refused) {
    return makeErrorResult("INVALID_ARGUMENT", refusal, "{}");
  }
  const std::string previous = config.asioDriverName;
  config.asioDriverName = driverCache_[driverIndex].name;
  if (config.asioDriverName != previous) {
    config.inputIndex = 0;
    config.outputIndex = 0;
    config.inputCount = 1;
    config.outputCount = 2;
    // Another driver starts on its default devices unless the request names some.
    config.outputDeviceName.clear();
    config.inputDeviceName.clear();
  }
  // Another device starts from its first channels, as another driver does.
  if (outputGiven == DeviceField::Given && outputDevice != config.outputDeviceName) {
    config.outputDeviceName = outputDevice;
    config.outputIndex = 0;
    config.outputCount = 2;
  }
  if (inputGiven == DeviceField::Given && inputDevice != config.inputDeviceName) {
    config.inputDeviceName = inputDevice;
    config.inputIndex = 0;
    config.inputCount = 1;
  }
  std::uint32_t v = 0;
  if (IPC::getUintField(payload, "inputIndex", v)) {
    config.inputIndex = static_cast<std::int32_t>(v);
    config.inputCount = 1;
  }
  if (IPC::getUintField(payload, "inputCount", v)) config.inputCount = v == 0 ? 1 : static_cast<std::int32_t>(v);
  if (IPC::getUintField(payload, "outputIndex", v)) {
    config.outputIndex = static_cast<std::int32_t>(v);
    config.outputCount = 2;
  }
  if (IPC::getUintField(payload, "outputCount", v)) config.outputCount = v <= 1 ? 2 : static_cast<std::int32_t>(v);
  if (IPC::getUintField(payload, "sampleRate", v) && v != 0) config.sampleRate = static_cast<std::int32_t>(v);
  if (IPC::getUintField(payload, "bufferSize", v) && v != 0) config.framesPerBuffer = static_cast<std::int32_t>(v);

  const std::string out =
      "{\"driverIndex\":" + std::to_string(driverIndex) + ",\"driverName\":" + quoted(config.asioDriverName) +
      ",\"inputIndex\":" + u32(config.inputIndex) + ",\"outputIndex\":" + u32(config.outputIndex) +
      ",\"sampleRate\":" + u32(config.sampleRate) + ",\"bufferSize\":" + u32(config.framesPerBuffer) +
      (config.outputDeviceName.empty() ? "" : ",\"outputDevice\":" + quoted(config.outputDeviceName)) +
      (config.inputDeviceName.empty() ? "" : ",\"inputDevice\":" + quoted(config.inputDeviceName)) + "}";
  logInfo("audio.config.apply.done", kCmd, out);
  return makeOkResult(out);
}

CommandResult LinuxPlatformAdapter::selectDriver(const std::string& payload, Stream& stream, StreamConfig& config) {
  std::uint32_t index = 0;
  if (!IPC::getUintField(payload, "index", index)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.index is required", "{}");
  }
  fillCacheIfEmpty(stream);
  if (index >= driverCache_.size()) return makeErrorResult("INVALID_ARGUMENT", "Driver index is out of range", "{}");
  config.asioDriverName = driverCache_[index].name;
  return makeOkResult("{\"name\":" + quoted(config.asioDriverName) + "}");
}

CommandResult LinuxPlatformAdapter::listChannels(const std::string& payload, Stream& stream) {
  std::string direction;
  if (!IPC::getStringField(payload, "direction", direction)) direction = "in";
  const auto channels = direction == "out" ? stream.listOutputChannels() : stream.listInputChannels();
  std::string out = "{\"direction\":" + quoted(direction) + ",\"channels\":[";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const ChannelInfo& ch = channels[i];
    if (i) out += ",";
    out += "{\"index\":" + u32(ch.index) + ",\"name\":" + quoted(ch.name) +
           ",\"isInput\":" + (ch.isInput ? "true" : "false") + ",\"isActive\":" + (ch.isActive ? "true" : "false") +
           ",\"group\":" + std::to_string(ch.group) + ",\"sampleType\":" + std::to_string(ch.sampleType) + "}";
  }
  out += "]}";
  return makeOkResult(out);
}

CommandResult LinuxPlatformAdapter::selectChannel(bool input, const std::string& payload, Stream& stream,
                                                  StreamConfig& config) {
  std::uint32_t index = 0;
  if (!IPC::getUintField(payload, "index", index)) {
    return makeErrorResult("INVALID_ARGUMENT", "payload.index is required", "{}");
  }
  const auto channels = input ? stream.listInputChannels() : stream.listOutputChannels();
  if (index >= channels.size()) {
    return makeErrorResult("INVALID_ARGUMENT",
                           input ? "Input channel index is out of range" : "Output channel index is out of range",
                           "{}");
  }
  const ChannelInfo& ch = channels[index];
  if (input) {
    config.inputIndex = ch.index;
    config.inputCount = 1;
  } else {
    config.outputIndex = ch.index;
    config.outputCount = 2;
  }
  return makeOkResult("{\"index\":" + std::to_string(index) + ",\"channelIndex\":" + u32(ch.index) +
                      ",\"name\":" + quoted(ch.name) + "}");
}

void LinuxPlatformAdapter::printUsage(std::ostream& out) {
  const std::pair<const char*, const char*> lines[] = {
      {"list_asio", "list ASIO drivers"},
      {"get_drivers_info", "list ASIO drivers"},
      {"refresh_audio_config", "refresh cached ASIO drivers"},
      {"driver_details <index>", "show channels/defaults for driver"},
      {"apply_driver_config <driverIndex> [inputIndex] [outputIndex] [sampleRate] [bufferSize]", nullptr},
      {"select_driver <index>", "select ASIO driver by index"},
      {"list_channels <in|out>", "list input/output channels (after open)"},
      {"select_input <index>", "select input channel index"},
      {"select_output <index>", "select output channel index"},
  };
  for (const auto& [synopsis, description] : lines) {
    if (description == nullptr) {
      out << "  " << synopsis << "\n";
      continue;
    }
    std::string padded = synopsis;
    if (padded.size() < 30) padded.resize(30, ' ');
    out << "  " << padded << "- " << description << "\n";
  }
}

bool LinuxPlatformAdapter::handleConsoleCommand(const std::string& command, std::istream& args, std::ostream& out,
                                                Stream& stream, StreamConfig& config) {
  std::uint32_t index = 0;
  auto indexArg = [&]() {
    switch (readIndex(args, index)) {
      case Word::Missing: out << "Index is required.\n"; return false;
      case Word::Invalid: out << "Invalid index.\n"; return false;
      case Word::Ok: break;
    }
    return true;
  };
  if (command == "list_asio" || command == "get_drivers_info") {
    driverCache_ = stream.listInputDevices();
    printDriverList(out, driverCache_);
    return true;
  }
  if (command == "refresh_audio_config") {
    driverCache_ = stream.listInputDevices();
    out << "Drivers refreshed: " << driverCache_.size() << "\n";
    return true;
  }
  if (command == "driver_details") {
    if (!indexArg()) return true;
    fillCacheIfEmpty(stream);
    if (index >= driverCache_.size()) {
      out << "Driver index is out of range.\n";
      return true;
    }
    if (stream.isOpen() || stream.isStarted()) {
      out << "Close stream before probing another driver.\n";
      return true;
    }
    const StreamConfig saved = config;
    config.asioDriverName = driverCache_[index].name;
    NoopStreamClient noop;
    if (!stream.open(config, &noop)) {
      config = saved;
      out << "Failed to open driver for probe.\n";
      return true;
    }
    const auto inputs = stream.listInputChannels();
    const auto outputs = stream.listOutputChannels();
    stream.close();
    config = saved;
    out << "Driver: " << driverCache_[index].name << "\n";
    printChannelList(out, "Input", inputs);
    printChannelList(out, "Output", outputs);
    out << "Defaults: sampleRate=" << config.sampleRate << ", bufferSize=" << config.framesPerBuffer << "\n";
    return true;
  }
  if (command == "apply_driver_config") {
    if (stream.isOpen() || stream.isStarted()) {
      out << "Close stream before applying driver config.\n";
      return true;
    }
    std::string rest;
    std::getline(args, rest);
    std::istringstream words(rest);
    std::uint32_t driverIndex = 0;
    switch (readIndex(words, driverIndex)) {
      case Word::Missing: out << "driverIndex is required.\n"; return true;
      case Word::Invalid: out << "Invalid driverIndex.\n"; return true;
      case Word::Ok: break;
    }
    fillCacheIfEmpty(stream);
    if (driverIndex >= driverCache_.size()) {
      out << "Driver index is out of range.\n";
      return true;
    }
    const std::string previous = config.asioDriverName;
    config.asioDriverName = driverCache_[driverIndex].name;
    if (config.asioDriverName != previous) {
      config.inputIndex = 0;
      config.outputIndex = 0;
      config.inputCount = 1;
      config.outputCount = 1;
    }
    std::uint32_t v = 0;
    if (readIndex(words, v) == Word::Ok) {
      config.inputIndex = static_cast<std::int32_t>(v);
      config.inputCount = 1;
    }
    if (readIndex(words, v) == Word::Ok) {
      config.outputIndex = static_cast<std::int32_t>(v);
      config.outputCount = 1;
    }
    if (readIndex(words, v) == Word::Ok && v != 0) config.sampleRate = static_cast<std::int32_t>(v);
    if (readIndex(words, v) == Word::Ok && v != 0) config.framesPerBuffer = static_cast<std::int32_t>(v);
    out << "Applied: driver=" << config.asioDriverName << ", inputIndex=" << config.inputIndex
        << ", outputIndex=" << config.outputIndex << ", sampleRate=" << config.sampleRate
        << ", bufferSize=" << config.framesPerBuffer << "\n";
    return true;
  }
  if (command == "select_driver") {
    if (!indexArg()) return true;
    fillCacheIfEmpty(stream);
    if (index >= driverCache_.size()) {
      out << "Driver index is out of range.\n";
      return true;
    }
    config.asioDriverName = driverCache_[index].name;
    out << "Selected ASIO driver: " << config.asioDriverName << "\n";
    return true;
  }
  if (command == "list_channels") {
    std::string direction;
    if (!(args >> direction)) {
      out << "Direction is required (in|out).\n";
    } else if (direction == "in") {
      printChannelList(out, "Input", stream.listInputChannels());
    } else if (direction == "out") {
      printChannelList(out, "Output", stream.listOutputChannels());
    } else {
      out << "Direction must be in or out.\n";
    }
    return true;
  }
  if (command == "select_input" || command == "select_output") {
    const bool input = command == "select_input";
    if (!indexArg()) return true;
    const auto channels = input ? stream.listInputChannels() : stream.listOutputChannels();
    if (index >= channels.size()) {
      out << (input ? "Input channel index is out of range.\n" : "Output channel index is out of range.\n");
      return true;
    }
    if (input) {
      config.inputIndex = channels[index].index;
      config.inputCount = 1;
    } else {
      config.outputIndex = channels[index].index;
      config.outputCount = 1;
    }
    out << (input ? "Selected input channel: " : "Selected output channel: ") << channels[index].name
        << " (index=" << channels[index].index << ")\n";
    return true;
  }
  return false;
}

}  // namespace AUDIO_PROCESSING

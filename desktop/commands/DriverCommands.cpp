#include <string>

#include "commands/Commands.h"
#include "commands/Forward.h"
#include "commands/WhiteSpace.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

// A whole number without sign, fraction or exponent, as the engine writes counts and indices.
std::optional<std::uint64_t> unsigned_at(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}
std::string unsigned_text(const json& object, const char* key, std::uint64_t fallback) {
  return std::to_string(unsigned_at(object, key).value_or(fallback));
}
const json& member(const json& object, const char* key) {
  static const json absent;
  if (!object.is_object()) return absent;
  auto it = object.find(key);
  return it == object.end() ? absent : *it;
}
const json& array_at(const json& object, const char* key) {
  static const json empty = json::array();
  const json& v = member(object, key);
  return v.is_array() ? v : empty;
}
bool is_true(const json& object, const char* key) {
  const json& v = member(object, key);
  return v.is_boolean() && v.get<bool>();
}

json driver_index_refusal(const std::string& text) {
  return validation_error("error.validation.invalid_input_index", {{"driver_index", text}},
                          "driver index must be numeric");
}

json option(std::string value, std::string label) { return {{"label", std::move(label)}, {"value", std::move(value)}}; }

// The inputs or outputs of a driver: entries with an index and a name.
json channel_options(const json& payload, const char* key) {
  json out = json::array();
  for (const auto& e : array_at(payload, key)) {
    const auto index = unsigned_at(e, "index");
    const json& name = member(e, "name");
    if (index && name.is_string()) out.push_back(option(std::to_string(*index), name.get<std::string>()));
  }
  return out;
}

json unsigned_texts(const json& payload, const char* key) {
  json out = json::array();
  for (const auto& e : array_at(payload, key)) {
    if (e.is_number_unsigned()) out.push_back(std::to_string(e.get<std::uint64_t>()));
  }
  return out;
}

// The devices of a driver that offers a choice of them, as options named by the device.
json device_options(const json& payload, const char* key) {
  json out = json::array();
  for (const auto& e : array_at(payload, key)) {
    const json& name = member(e, "name");
    if (name.is_string()) out.push_back(option(name.get<std::string>(), name.get<std::string>()));
  }
  return out;
}

std::string text_at(const json& object, const char* key) {
  const json& v = member(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// What the engine made of a device choice (a named device that is missing), in its words.
json notes_of(const json& payload) {
  json out = json::array();
  for (const auto& e : array_at(payload, "notes")) {
    if (e.is_string()) out.push_back(e);
  }
  return out;
}

json select_option(const json& driver, std::size_t position) {
  const std::string channels = unsigned_text(driver, "channels", 0);
  return {{"label", member(driver, "name").get<std::string>() + " \u00b7 " + channels + " ch"},
          {"short_label", "INPUT " + std::to_string(position + 1)},
          {"value", std::to_string(position)}};
}

bool has_name(const json& driver) { return member(driver, "name").is_string(); }

}  // namespace

json get_audio_drivers_info(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  return with_engine(engine, [](EngineSession& s) {
    auto reply = s.request("engine.get_drivers_info", "control", json::object());
    if (!reply) return error_response(reply.error());
    json drivers = json::array();
    const json& list = array_at(reply.value(), "drivers");
    for (std::size_t p = 0; p < list.size(); ++p) {
      if (has_name(list[p])) drivers.push_back(option(std::to_string(p), list[p]["name"].get<std::string>()));
    }
    return success_response({{"drivers", drivers}});
  });
}

json get_audio_driver_details(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::string text = args.string("driverIndex");
  const auto index = parse_index_text(text);
  if (!index) return driver_index_refusal(text);
  return with_engine(engine, [&](EngineSession& s) {
    auto reply = s.request("engine.get_driver_details", "control", {{"index", *index}});
    if (!reply) return error_response(reply.error());
    const json& p = reply.value();
    const json& current = member(p, "current");
    const json& defaults = member(p, "defaults");
    json details = {{"driver_index", text},
                    {"inputs", channel_options(p, "inputs")},
                    {"outputs", channel_options(p, "outputs")},
                    {"current_input_index", unsigned_text(current, "inputIndex", 0)},
                    {"current_input_count", unsigned_text(current, "inputCount", 1)},
                    {"current_output_index", unsigned_text(current, "outputIndex", 0)},
                    {"current_output_count", unsigned_text(current, "outputCount", 1)},
                    {"sample_rates", unsigned_texts(p, "sampleRates")},
                    {"buffer_sizes", unsigned_texts(p, "bufferSizes")},
                    {"default_sample_rate", unsigned_text(defaults, "sampleRate", 48000)},
                    {"default_buffer_size", unsigned_text(defaults, "bufferSize", 256)}};
    // Only a driver with a choice of devices (System audio) lists them.
    if (member(p, "outputDevices").is_array() || member(p, "inputDevices").is_array()) {
      const json& chosen = member(p, "currentDevices");
      details["output_devices"] = device_options(p, "outputDevices");
      details["input_devices"] = device_options(p, "inputDevices");
      details["current_output_device"] = text_at(chosen, "output");
      details["current_input_device"] = text_at(chosen, "input");
    }
    if (json notes = notes_of(p); !notes.empty()) details["notes"] = std::move(notes);
    return success_response(details);
  });
}

json refresh_audio_config(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "engine.refresh_audio_config", "control",
                 json::object());
}

json init_instrument_inputs(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  return with_engine(engine, [](EngineSession& s) {
    auto reply = s.request("engine.get_drivers_info", "control", json::object());
    if (!reply) return error_response(reply.error());
    const json drivers = array_at(reply.value(), "drivers");
    if (drivers.empty())
      return success_response({{"opened", false}, {"options", json::array()}, {"selected_value", ""}});
    std::size_t fallback = 0;
    for (std::size_t p = 0; p < drivers.size(); ++p) {
      if (is_true(drivers[p], "isDefault")) {
        fallback = p;
        break;
      }
    }
    // The default driver first, the first one in its place: a swap, not a rotation.
    std::vector<std::size_t> order(drivers.size());
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
    std::swap(order[0], order[fallback]);
    std::size_t chosen = fallback;
    bool opened = false;
    for (const std::size_t c : order) {
      (void)s.request("engine.close", "control", json::object());
      if (!s.request("engine.select_driver", "control", {{"index", c}})) continue;
      if (s.request("engine.open", "control", json::object())) {
        chosen = c;
        opened = true;
        break;
      }
    }
    json options = json::array();
    for (std::size_t p = 0; p < drivers.size(); ++p) {
      if (has_name(drivers[p])) options.push_back(select_option(drivers[p], p));
    }
    // Whether any driver opened goes with the choices, so that a page is not told
    // all is well while no input can be heard.
    return success_response({{"opened", opened},
                             {"options", options},
                             {"selected_value", has_name(drivers[chosen]) ? std::to_string(chosen) : ""}});
  });
}

json set_instrument_input(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::string text = args.string("value");
  const auto index = parse_index_text(text);
  if (!index)
    return validation_error("error.validation.invalid_input_index", {{"value", text}},
                            "input value must be ASIO driver index");
  return with_engine(engine, [&](EngineSession& s) {
    auto selected = s.request("engine.select_driver", "control", {{"index", *index}});
    if (!selected) return error_response(selected.error());
    (void)s.request("engine.close", "control", json::object());
    auto opened = s.request("engine.open", "control", json::object());
    if (!opened) return error_response(opened.error());
    return success_response({{"selected", selected.value()}});
  });
}

json apply_audio_driver_config(const CommandArgs& args, const CommandServices& services) {
  static constexpr const char* kOptional[] = {"inputIndex",  "inputCount", "outputIndex",
                                              "outputCount", "sampleRate", "bufferSize"};
  auto& engine = args.state(services.engine, "engineManager");
  const std::string driver_text = args.string("driverIndex");
  std::vector<std::pair<const char*, std::optional<std::string>>> given;
  for (const char* key : kOptional) given.emplace_back(key, args.optional_string(key));
  const auto driver = parse_index_text(driver_text);
  if (!driver) return driver_index_refusal(driver_text);
  json config = {{"driverIndex", *driver}};
  // Devices go by name, as the engine lists them; an empty name is the default device.
  for (const char* key : {"outputDevice", "inputDevice"}) {
    if (auto name = args.optional_string(key)) config[key] = *name;
  }
  for (const auto& [key, text] : given) {
    if (!text) continue;
    const auto value = parse_index_text(*text);
    // A setting the page meant to change but wrote badly is refused: left out, the
    // driver would silently keep its old value.
    if (!value)
      return validation_error("error.validation.invalid_input_index", {{key, *text}},
                              std::string(key) + " must be numeric");
    config[key] = *value;
  }
  return with_engine(engine, [&](EngineSession& s) {
    auto status = s.request("engine.status", "control", json::object());
    if (!status) return error_response(status.error());
    if (is_true(status.value(), "started")) {
      if (auto r = s.request("engine.stop", "control", json::object()); !r) return error_response(r.error());
    }
    if (is_true(status.value(), "open")) {
      if (auto r = s.request("engine.close", "control", json::object()); !r) return error_response(r.error());
    }
    auto applied = s.request("engine.apply_driver_config", "control", config);
    if (!applied) return error_response(applied.error());
    auto opened = s.request("engine.open", "control", json::object());
    if (!opened) return error_response(opened.error());
    if (auto r = s.request("engine.start", "control", json::object()); !r) return error_response(r.error());
    json reply = applied.value();
    // A named device that is missing: the engine plays on the default, and the page says so.
    if (json notes = notes_of(opened.value()); !notes.empty() && reply.is_object()) reply["notes"] = std::move(notes);
    return success_response(reply);
  });
}

json ensure_audio_stream_started(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  return with_engine(engine, [](EngineSession& s) {
    auto status = s.request("engine.status", "control", json::object());
    if (!status) return error_response(status.error());
    if (!is_true(status.value(), "open")) {
      if (auto r = s.request("engine.open", "control", json::object()); !r) return error_response(r.error());
    }
    if (!is_true(status.value(), "started")) {
      if (auto r = s.request("engine.start", "control", json::object()); !r) return error_response(r.error());
    }
    return envelope(s.request("engine.status", "control", json::object()));
  });
}

}  // namespace velmor::commands

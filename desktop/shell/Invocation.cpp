#include "shell/Invocation.h"

namespace VELMOR::SHELL {

Responder::~Responder() {
  // A command that forgot to answer must not leave the page waiting forever.
  if (!settled_.load()) settle(false, Json("command ended without an answer"));
}

void Responder::resolve(Json value) { settle(true, std::move(value)); }
void Responder::reject(Json value) { settle(false, std::move(value)); }

void Responder::settle(bool ok, Json value) {
  bool expected = false;
  if (!settled_.compare_exchange_strong(expected, true)) return;
  if (deliver_) deliver_(ok, std::move(value));
}

namespace {
const Json& member(const Json& args, const char* key) {
  static const Json null;
  if (!args.is_object()) return null;
  auto it = args.find(key);
  return it == args.end() ? null : *it;
}
}  // namespace

std::string Invocation::stringArg(const char* key) const {
  const Json& v = member(args, key);
  if (v.is_null())
    throw CommandError(std::string("invalid args for command ") + command + ": missing required key " + key);
  if (!v.is_string())
    throw CommandError(std::string("invalid args for command ") + command + ": " + key + " must be a string");
  return v.get<std::string>();
}

std::string Invocation::optionalString(const char* key, const std::string& fallback) const {
  const Json& v = member(args, key);
  if (v.is_null()) return fallback;
  if (!v.is_string())
    throw CommandError(std::string("invalid args for command ") + command + ": " + key + " must be a string");
  return v.get<std::string>();
}

bool Invocation::boolArg(const char* key, bool fallback) const {
  const Json& v = member(args, key);
  if (v.is_null()) return fallback;
  if (!v.is_boolean())
    throw CommandError(std::string("invalid args for command ") + command + ": " + key + " must be a boolean");
  return v.get<bool>();
}

double Invocation::numberArg(const char* key) const {
  const Json& v = member(args, key);
  if (!v.is_number())
    throw CommandError(std::string("invalid args for command ") + command + ": " + key + " must be a number");
  return v.get<double>();
}

}  // namespace VELMOR::SHELL

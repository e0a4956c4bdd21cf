#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/AccessScope.h"

namespace VELMOR::SHELL {

using Json = nlohmann::json;

// Raised by a command body to fail its invocation with a message text.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one-shot answer of an invocation. Any thread may settle it; the first
// settle wins, later ones are dropped. The answer reaches the page on the main
// thread.
class Responder {
 public:
  using Deliver = std::function<void(bool ok, Json value)>;
  explicit Responder(Deliver deliver) : deliver_(std::move(deliver)) {}
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(Json value);
  void reject(Json value);
  void reject(const std::string& message) { reject(Json(message)); }
  void reject(const char* message) { reject(Json(std::string(message))); }
  bool settled() const { return settled_.load(); }

 private:
  void settle(bool ok, Json value);
  Deliver deliver_;
  std::atomic<bool> settled_{false};
};

// Who invoked: taken from the channel the call came through, never from its arguments.
struct Caller {
  std::string windowLabel;
  std::string webviewLabel;
  bool local = false;  // the page is the application's own content
};

struct Invocation {
  std::string command;
  Json args = Json::object();
  Caller caller;
  // The file and URL scope of an admitted framework command: its grants' scopes, its
  // plug-in's global scope and what the user picked during this run.
  std::shared_ptr<const AccessScope> scope;
  std::shared_ptr<Responder> reply;

  // Argument readers: a missing or mistyped argument fails the invocation.
  std::string stringArg(const char* key) const;
  std::string optionalString(const char* key, const std::string& fallback = {}) const;
  bool boolArg(const char* key, bool fallback) const;
  double numberArg(const char* key) const;
};

}  // namespace VELMOR::SHELL

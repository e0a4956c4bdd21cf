// Feeds arbitrary bytes to the request loop: nothing may crash, and every line
// written must be one valid JSON object.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "ipc/CommandRouter.h"
#include "ipc/CommandServer.h"
#include "ipc/JsonText.h"

namespace {

IPC::CommandRouter& router() {
  static IPC::CommandRouter r = [] {
    IPC::CommandRouter out;
    out.registerCommand("echo", IPC::CommandClass::control, [](const IPC::CommandRequest& request) {
      std::string s;
      std::uint32_t u = 0;
      std::int64_t i = 0;
      bool b = false;
      std::uint64_t values[8];
      std::size_t count = 0;
      IPC::getUintField(request.payload, "u", u);
      IPC::getInt64Field(request.payload, "i", i);
      IPC::getBoolField(request.payload, "b", b);
      IPC::getUintArrayField(request.payload, "a", values, 8, count);
      IPC::getStringField(request.payload, "s", s);
      return IPC::makeOkResult("{\"s\":\"" + IPC::escapeJson(s) + "\",\"u\":" + std::to_string(u) +
                               ",\"i\":" + std::to_string(i) + ",\"n\":" + std::to_string(count) + "}");
    });
    out.registerCommand("fail", IPC::CommandClass::heavy, [](const IPC::CommandRequest& request) {
      return IPC::makeErrorResult("NOT_FOUND", request.payload, "{}");
    });
    return out;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Log records are dropped: the folder cannot be created.
  ::setenv("VELMOR_LOG_DIR", "/proc/velmor-fuzz-no-log", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  IPC::CommandServer server(router(), in, out);
  server.run();

  std::istringstream lines(out.str());
  std::string line;
  while (std::getline(lines, line)) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) std::abort();
  }
  IPC::CommandRequest request;
  std::string error;
  if (IPC::parseRequestLine(input, request, error) && !IPC::isValidJson(IPC::sanitizeRawJson(request.payload))) {
    std::abort();
  }
  return 0;
}

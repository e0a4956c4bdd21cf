// A stand-in for velmor_engine that misbehaves on cue, for the faults a real
// engine cannot be made to show. It reads request lines like the engine and
// follows the script file named in VELMOR_FAKE_ENGINE_SCRIPT, one action a line:
//
//   next          read the next request line (a line of length zero is skipped)
//   reply         answer the request read last: ok, payload {"cmd","payload"} as received
//   raw TEXT      write TEXT and a line feed; {id} stands for the last request's id,
//                 \r \n \\ and \xHH for those bytes
//   part TEXT     the same without the line feed
//   long N        a line of N bytes 'x'
//   flood TEXT    write TEXT lines without end
//   sleep MS      wait MS milliseconds
//   close         close standard output and go on reading
//   hang          read nothing more and sleep
//   exit N        end with exit code N
//
// After the script every request is answered as by `reply`. Each request line
// received is appended to the file named in VELMOR_FAKE_ENGINE_RECORD, if any.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FakeScript.h"
#include "os/FileIo.h"

namespace {

using VELMOR::TEST::decodeScriptText;
using VELMOR::TEST::ScriptStep;

// The result is not needed: once the reader is gone there is no one to tell.
void put(const std::string& bytes) { (void)VELMOR::OS::writeAll(1, bytes); }

struct Request {
  std::string id;
  nlohmann::json echo;
};

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<ScriptStep> script;
  if (const char* path = std::getenv("VELMOR_FAKE_ENGINE_SCRIPT")) script = VELMOR::TEST::readScript(path);
  const char* recordPath = std::getenv("VELMOR_FAKE_ENGINE_RECORD");
  Request last;
  auto next = [&]() -> bool {
    std::string line;
    do {
      if (!std::getline(std::cin, line)) return false;
    } while (line.empty());
    if (recordPath) std::ofstream(recordPath, std::ios::app) << line << '\n';
    const auto request = nlohmann::json::parse(line, nullptr, false);
    last.id = request.is_object() ? request.value("id", "") : "";
    last.echo = request.is_object() ? nlohmann::json{{"cmd", request.value("cmd", "")},
                                                     {"payload", request.value("payload", nlohmann::json())}}
                                    : nlohmann::json::object();
    return true;
  };
  auto reply = [&] {
    put(nlohmann::json{{"type", "response"}, {"id", last.id}, {"ok", true}, {"payload", last.echo}}.dump() + "\n");
  };
  for (const auto& [word, rest] : script) {
    if (word == "next") {
      if (!next()) return 0;
    } else if (word == "reply") {
      reply();
    } else if (word == "raw") {
      put(decodeScriptText(rest, last.id) + "\n");
    } else if (word == "part") {
      put(decodeScriptText(rest, last.id));
    } else if (word == "flood") {
      for (const std::string line = decodeScriptText(rest, last.id) + "\n";;) put(line);
    } else if (word == "long") {
      put(std::string(std::stoul(rest), 'x') + "\n");
    } else if (word == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(rest)));
    } else if (word == "close") {
      ::close(1);
    } else if (word == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
    } else if (word == "exit") {
      return std::atoi(rest.c_str());
    }
  }
  while (next()) reply();
  return 0;
}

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

namespace {

std::string decode(const std::string& text, const std::string& id) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "{id}") == 0) {
      out += id;
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      if (c == 'r') {
        out += '\r';
      } else if (c == 'n') {
        out += '\n';
      } else if (c == 'x' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += c;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

void put(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct Request {
  std::string id;
  nlohmann::json echo;
};

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> script;
  if (const char* path = std::getenv("VELMOR_FAKE_ENGINE_SCRIPT")) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) script.push_back(line);
  }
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
  for (const std::string& step : script) {
    const std::string word = step.substr(0, step.find(' '));
    const std::string rest = step.size() > word.size() ? step.substr(word.size() + 1) : "";
    if (word == "next") {
      if (!next()) return 0;
    } else if (word == "reply") {
      reply();
    } else if (word == "raw") {
      put(decode(rest, last.id) + "\n");
    } else if (word == "part") {
      put(decode(rest, last.id));
    } else if (word == "flood") {
      for (const std::string line = decode(rest, last.id) + "\n";;) put(line);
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

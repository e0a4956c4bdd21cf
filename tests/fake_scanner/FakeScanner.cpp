// A stand-in for velmor_scanner that behaves as a scan job's test needs: ends
// early, crashes, ignores a cancel or lingers after its end. It follows
// script.txt in the folder it was started from, one action a line:
//
//   next          read the next request line (appended to received.txt there)
//   out TEXT      write TEXT and a line feed on standard output; {id} stands for
//                 the last request's id, \r \n \\ and \xHH for those bytes
//   part TEXT     the same without the line feed
//   err TEXT      the same on standard error, with a line feed
//   long N        a well-formed event line carrying N bytes of text
//   sleep MS      wait MS milliseconds
//   ignore-term   ignore SIGTERM from now on
//   wait-eof      read requests until standard input ends
//   hang          do nothing more, whatever happens to standard input
//   crash         end by SIGSEGV
//   exit N        end with exit code N
//
// After the script it exits with code 0. It never runs exit handlers.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include "FakeScript.h"
#include "os/FileIo.h"

namespace {

std::string folder;
std::string lastId;

std::string decode(const std::string& text) { return VELMOR::TEST::decodeScriptText(text, lastId); }

// The result is not needed: once the reader is gone there is no one to tell.
void put(int fd, const std::string& bytes) { (void)VELMOR::OS::writeAll(fd, bytes); }

// One request line; false at the end of input.
bool nextRequest() {
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  std::ofstream(folder + "/received.txt", std::ios::app) << line << "\n";
  const auto at = line.find("\"id\":\"");
  if (at != std::string::npos) lastId = line.substr(at + 6, line.find('"', at + 6) - at - 6);
  return true;
}

}  // namespace

int main(int, char** argv) {
  const std::string self = argv[0];
  folder = self.substr(0, self.rfind('/'));
  for (const auto& [action, arg] : VELMOR::TEST::readScript(folder + "/script.txt")) {
    if (action == "next") {
      nextRequest();
    } else if (action == "out") {
      put(1, decode(arg) + "\n");
    } else if (action == "part") {
      put(1, decode(arg));
    } else if (action == "err") {
      put(2, decode(arg) + "\n");
    } else if (action == "long") {
      put(1, R"({"type":"event","event":"scan.log","payload":")" + std::string(std::stoul(arg), 'x') + "\"}\n");
    } else if (action == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arg)));
    } else if (action == "ignore-term") {
      std::signal(SIGTERM, SIG_IGN);
    } else if (action == "wait-eof") {
      while (nextRequest()) {}
    } else if (action == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (action == "crash") {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      std::signal(SIGSEGV, SIG_DFL);
      std::raise(SIGSEGV);
    } else if (action == "exit") {
      std::_Exit(std::stoi(arg));
    }
  }
  // At once, without exit handlers (a sanitizer's leak check at exit would make
  // the ending look like lingering).
  std::_Exit(0);
}

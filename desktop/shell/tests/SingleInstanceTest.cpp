// The single-instance guard with real processes: a first start listens, a second
// start hands over its command line and ends with 0, a crashed first start leaves
// nothing that blocks the next one, and no message on the socket can end the first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TempDir.h"
#include "os/ChildProcess.h"

using namespace std::chrono_literals;
using VELMOR::OS::ChildProcess;

namespace {

// Every wait for a probe's line or end: a ceiling against a hang only. A probe loads the web
// engine's libraries, and on a loaded machine its start alone can take many seconds.
constexpr auto kWait = 60s;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(runtime_.path().c_str(), 0700); }

  void start(ChildProcess& p, std::vector<std::string> args, int expect = 1) {
    ChildProcess::Options o;
    o.argv = {VELMOR_INSTANCE_PROBE, "com.velmor.test"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {{"XDG_RUNTIME_DIR", runtime_.path()},
             {"QT_QPA_PLATFORM", std::string("offscreen")},
             {"PROBE_EXPECT", std::to_string(expect)}};
    ASSERT_TRUE(p.start(o));
  }

  std::string socketPath() const { return runtime_.path() + "/com.velmor.test.instance"; }

  VELMOR::TEST::TempDir runtime_;
};

std::string lengthPrefix(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Sends raw bytes to the instance socket and returns its answer: "0", "1", or
// empty when the instance closed the connection without one.
std::string sendRaw(const std::string& path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  // The instance may drop the connection before taking everything.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  pollfd pfd{fd, POLLIN, 0};
  std::string answer;
  char c = 0;
  if (::poll(&pfd, 1, 60000) > 0 && ::recv(fd, &c, 1, 0) == 1) answer.push_back(c);
  ::close(fd);
  return answer;
}

TEST_F(SingleInstance, SecondStartForwardsItsCommandLineAndEnds) {
  ChildProcess first;
  start(first, {});
  ASSERT_EQ(first.readLine(kWait), "primary");

  ChildProcess second;
  start(second, {"velmor://open/a b", "--flag"});
  EXPECT_EQ(second.readLine(kWait), "forwarded");
  EXPECT_EQ(second.wait(kWait), 0);

  auto line = first.readLine(kWait);
  ASSERT_TRUE(line.has_value());
  ASSERT_EQ(line->rfind("received ", 0), 0u) << *line;
  std::string rest = line->substr(9);
  auto space = rest.find("] ");
  nlohmann::json argv = nlohmann::json::parse(rest.substr(0, space + 1));
  EXPECT_EQ(argv, (nlohmann::json{VELMOR_INSTANCE_PROBE, "com.velmor.test", "velmor://open/a b", "--flag"}));
  EXPECT_EQ(first.wait(kWait), 0);
}

TEST_F(SingleInstance, ACrashedFirstStartDoesNotBlockTheNext) {
  ChildProcess crashed;
  start(crashed, {});
  ASSERT_EQ(crashed.readLine(kWait), "primary");
  ::kill(crashed.pid(), SIGKILL);
  crashed.wait(kWait);

  ChildProcess next;
  start(next, {});
  EXPECT_EQ(next.readLine(kWait), "primary");
  next.terminate();
}

TEST_F(SingleInstance, SimultaneousStartsElectExactlyOnePrimary) {
  std::vector<std::unique_ptr<ChildProcess>> probes;
  for (int i = 0; i < 4; ++i) {
    probes.push_back(std::make_unique<ChildProcess>());
    start(*probes.back(), {"n" + std::to_string(i)}, 3);
  }
  int primaries = 0, forwarded = 0;
  for (auto& p : probes) {
    auto line = p->readLine(kWait);
    ASSERT_TRUE(line.has_value());
    if (*line == "primary") ++primaries;
    if (*line == "forwarded") ++forwarded;
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(forwarded, 3);
  // The primary took all three command lines and ended by itself.
  for (auto& p : probes) EXPECT_EQ(p->wait(kWait), 0);
}

}  // namespace

TEST_F(SingleInstance, MalformedMessagesAreIgnoredAndTheFirstLivesOn) {
  ChildProcess first;
  start(first, {});
  ASSERT_EQ(first.readLine(kWait), "primary");

  struct Case {
    const char* name;
    std::string bytes;
    const char* answer;  // "" when the connection is dropped unanswered
    std::string reason;
  };
  auto framed = [](const std::string& body) { return lengthPrefix(static_cast<std::uint32_t>(body.size())) + body; };
  const Case cases[] = {
      {"cwd is a number", framed(R"({"argv":["/x"],"cwd":5})"), "0", R"("cwd" is not a string)"},
      {"argv is a string", framed(R"({"argv":"/x","cwd":"/"})"), "0", R"("argv" is not a list)"},
      {"argv holds a number", framed(R"({"argv":["/x",5],"cwd":"/"})"), "0", R"(an "argv" item is not a string)"},
      {"argv holds an object", framed(R"({"argv":[{"a":1}],"cwd":"/"})"), "0", R"(an "argv" item is not a string)"},
      {"no argv", framed(R"({"cwd":"/"})"), "0", R"(no "argv")"},
      {"no cwd", framed(R"({"argv":["/x"]})"), "0", R"(no "cwd")"},
      {"an array", framed(R"([["/x"],"/"])"), "0", "not a JSON object"},
      {"not JSON", framed("{\"argv\":[\"/x\""), "0", "not JSON"},
      {"empty body", framed(""), "0", "not JSON"},
      {"over-long frame", lengthPrefix(0xFFFFFFFFu) + "{}", "", "a message of 4294967295 bytes (at most 1048576)"},
      {"one byte over", lengthPrefix((1u << 20) + 1) + std::string(64 * 1024, ' '), "",
       "a message of 1048577 bytes (at most 1048576)"},
      {"bytes after the message", framed(R"({"argv":[],"cwd":"/"})") + "tail", "", "bytes after the message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sendRaw(socketPath(), c.bytes), c.answer);
    EXPECT_EQ(first.readLine(kWait), "ignored " + c.reason);
    EXPECT_TRUE(first.running());
  }

  // Still the running instance: a real second start is taken as ever.
  ChildProcess second;
  start(second, {"velmor://open/after"});
  EXPECT_EQ(second.readLine(kWait), "forwarded");
  EXPECT_EQ(second.wait(kWait), 0);
  auto line = first.readLine(kWait);
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("velmor://open/after"), std::string::npos) << *line;
  EXPECT_EQ(first.wait(kWait), 0);
}

TEST_F(SingleInstance, ACommandLineTooLongToSendIsRefusedByTheSecondStart) {
  ChildProcess first;
  start(first, {});
  ASSERT_EQ(first.readLine(kWait), "primary");

  ChildProcess second;
  // Each argument within the system's limit for one, together over the message limit.
  start(second, std::vector<std::string>(10, std::string(110000, 'a')));
  auto line = second.readLine(kWait);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->rfind("failed the command line is too long to hand to the running instance (", 0), 0u) << *line;
  EXPECT_EQ(second.wait(kWait), 3);
  EXPECT_TRUE(first.running());
  first.terminate();
}

TEST_F(SingleInstance, AStoppedFirstStartIsNotTakenOver) {
  ChildProcess first;
  start(first, {});
  ASSERT_EQ(first.readLine(kWait), "primary");
  ::kill(first.pid(), SIGSTOP);

  ChildProcess second;
  start(second, {"velmor://open/x"});
  auto line = second.readLine(kWait);
  ::kill(first.pid(), SIGCONT);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "failed an instance is running but did not answer (is it stopped or hung?)");
  EXPECT_EQ(second.wait(kWait), 3);
  // The first keeps its socket and takes the late message once it runs again.
  line = first.readLine(kWait);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->rfind("received ", 0), 0u) << *line;
  EXPECT_EQ(first.wait(kWait), 0);
}

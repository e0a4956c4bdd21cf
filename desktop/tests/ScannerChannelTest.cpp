// The scanner process channel: pipe lines as the job receives them, request
// lines as the scanner receives them, and the small helpers around them.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

#include "ScanJobFixture.h"
#include "scan/ScannerPipeReader.h"

using namespace VELMOR::TEST;
using velmor::scan::LineQueue;
using velmor::scan::ScannerOutput;
using velmor::scan::ScannerStream;

namespace {

// Everything the reader hands over for `bytes`, as "<kind>:<text>" items
// ("out", "err", "out!" for an overlong line, "closed").
std::vector<std::string> readAll(const std::string& bytes, ScannerStream stream, std::size_t maxLine) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // A pipe holds a limited number of bytes, so the writer has its own thread while this one drains
  // the pipe. Closing the write end afterwards is what lets the reader finish.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // One write may take only part of the bytes, so the next one continues after those already
      // taken.
      const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  LineQueue queue;
  // Runs on this thread until the pipe ends, so the queue is complete before it is emptied below.
  velmor::scan::read_scanner_pipe(queue, fds[0], stream, maxLine);
  writer.join();
  std::vector<std::string> out;
  // With no waiting time, an empty queue ends the loop at once.
  while (auto m = queue.pop_for(std::chrono::milliseconds(0))) {
    switch (m->kind) {
      case ScannerOutput::Kind::StdoutLine: out.push_back((m->overlong ? "out!:" : "out:") + m->text); break;
      case ScannerOutput::Kind::StderrLine: out.push_back((m->overlong ? "err!:" : "err:") + m->text); break;
      case ScannerOutput::Kind::StdoutClosed:
      case ScannerOutput::Kind::StderrClosed: out.push_back("closed"); break;
    }
  }
  return out;
}

TEST(ScannerPipe, LinesArriveWithoutTheirEndsAndWhole) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string big(20000, 'b');  // assembled across several reads
  // Only one carriage return directly before the line feed belongs to the line end. The cap counts
  // the text without its end: 30000 characters pass whole, while of 30001 the last is dropped and
  // the next line still starts cleanly after the line feed.
  const Case cases[] = {
      {"line feeds and CRLF", "a\nb\r\nc\n", {"out:a", "out:b", "out:c", "closed"}},
      {"a carriage return inside stays", "a\rb\r\r\n", {"out:a\rb\r", "closed"}},
      {"no final line feed", "a\nlast", {"out:a", "out:last", "closed"}},
      {"empty lines", "\n\r\n\nx\n", {"out:", "out:", "out:", "out:x", "closed"}},
      {"nothing at all", "", {"closed"}},
      {"not UTF-8: replaced, and the stream goes on",
       "caf\xE9\n\xFF\xFEok\nafter\n",
       {"out:caf\uFFFD", "out:\uFFFD\uFFFDok", "out:after", "closed"}},
      {"a line longer than the buffer", big + "\nend\n", {"out:" + big, "out:end", "closed"}},
      {"a line over the cap is cut and marked",
       std::string(30001, 'x') + "\nnext\n",
       {"out!:" + std::string(30000, 'x'), "out:next", "closed"}},
      {"exactly at the cap", std::string(30000, 'y') + "\n", {"out:" + std::string(30000, 'y'), "closed"}},
      {"over the cap without a final line feed",
       std::string(30005, 'z'),
       {"out!:" + std::string(30000, 'z'), "closed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.bytes, ScannerStream::Stdout, 30000), c.lines) << c.name;
  EXPECT_EQ(readAll("diag\r\n", ScannerStream::Stderr, 30000), (std::vector<std::string>{"err:diag", "closed"}));
}

TEST(ScannerPipe, IllFormedUtf8BecomesOneReplacementPerMaximalPart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\uFFFD";
  // A replacement covers the longest run that could still have begun a valid character. E2 82 is a
  // proper start of three bytes, so it gives one; 80 may not follow E0, so E0 80 80 breaks at once
  // and gives three.
  const Case cases[] = {
      {"plain \u00e9\u4e2d\U0001F3B8", "plain \u00e9\u4e2d\U0001F3B8"},
      {"\xC0\xAF", r + r},                  // an overlong form
      {"\xE0\x80\x80", r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // cut short at the end
      {"\xE2\x82x", r + "x"},               // cut short before ASCII
      {"\xF0\x9F\x8E", r},
      {"\x80", r},
  };
  for (const auto& c : cases) EXPECT_EQ(velmor::scan::decode_utf8_lossy(c.bytes), c.text) << c.bytes;
}

TEST(ScannerRequests, LinesHaveSortedKeysAndClosedInputRefusesWrites) {
  // Without this, the write after the read end is closed would end the test process instead of
  // returning an error.
  std::signal(SIGPIPE, SIG_IGN);  // as every process that starts a child does
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  velmor::scan::ScannerInput input(fds[1]);
  EXPECT_EQ(input.write_request(velmor::scan::scan_begin_request(12, {"/a", "/b"}, true)), std::nullopt);
  EXPECT_EQ(input.write_request(velmor::scan::scan_cancel_request(12)), std::nullopt);
  char buffer[512] = {};
  // Both writes have finished and are short, so one read returns the two lines together.
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "{\"class\":\"heavy\",\"cmd\":\"scan.begin\",\"id\":\"scan-begin-12\",\"payload\":{\"directories\":[\"/"
            "a\",\"/b\"],"
            "\"includeDefault\":true},\"type\":\"request\"}\n"
            "{\"class\":\"control\",\"cmd\":\"scan.cancel\",\"id\":\"scan-cancel-12\",\"payload\":{},\"type\":"
            "\"request\"}\n");
  ::close(fds[0]);
  const auto broken = input.write_request(velmor::scan::scan_cancel_request(12));
  ASSERT_TRUE(broken);
  // Only the start of the message is compared; what follows it is left open.
  EXPECT_EQ(broken->rfind("failed to write scanner request: ", 0), 0u) << *broken;
  input.close();
  // A closed input is reported with its own text, unlike a write that was tried and failed.
  EXPECT_EQ(input.write_request(velmor::scan::scan_cancel_request(12)), "scanner stdin unavailable");
}

TEST(ScannerRequests, StringFieldsAndExitStatusTexts) {
  const json payload = {{"path", "/p"}, {"none", nullptr}, {"n", 3}, {"list", {"a"}}, {"blank", " x "}};
  const std::pair<const char*, const char*> fields[] = {{"path", "/p"}, {"none", ""},    {"n", ""},
                                                        {"list", ""},   {"missing", ""}, {"blank", " x "}};
  // A value that is not a string gives the same empty text as a missing key, so callers cannot
  // tell them apart. A blank string keeps its spaces.
  for (const auto& [key, text] : fields) EXPECT_EQ(velmor::scan::json_str_field(payload, key), text) << key;
  // A payload that is not an object must not throw either.
  EXPECT_EQ(velmor::scan::json_str_field(json("path"), "path"), "");

  EXPECT_EQ(velmor::scan::exit_status_text(2, std::nullopt), "exit code: 2");
  // A signal takes precedence over the exit code: 139 is 128 + 11, and the text names signal 11
  // alone.
  EXPECT_EQ(velmor::scan::exit_status_text(139, SIGSEGV), "signal: 11 (SIGSEGV)");
  EXPECT_EQ(velmor::scan::exit_status_text(137, SIGKILL), "signal: 9 (SIGKILL)");
}

}  // namespace

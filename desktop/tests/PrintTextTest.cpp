#include "print/PrintText.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "commands/CommandArgs.h"

namespace {

TEST(PrintText, LabelsCountFromTheCounterAndAreNeverReused) {
  std::atomic<std::uint64_t> counter{1};
  EXPECT_EQ(velmor::next_print_label(counter), "alphatab-print-1");
  EXPECT_EQ(velmor::next_print_label(counter), "alphatab-print-2");  // say this window failed to build
  EXPECT_EQ(velmor::next_print_label(counter), "alphatab-print-3");
  EXPECT_EQ(counter.load(), 4u);

  // Concurrent callers each get a number of their own.
  std::vector<std::thread> threads;
  std::vector<std::string> labels(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { labels[i] = velmor::next_print_label(counter); });
  for (auto& t : threads) t.join();
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(std::unique(labels.begin(), labels.end()), labels.end());
  EXPECT_EQ(counter.load(), 12u);
}

TEST(PrintText, WindowLabelsAndTitles) {
  struct Case {
    const char* label;
    const char* expected;
  };
  for (const Case& c : {Case{" alphatab-print-2 ", "alphatab-print-2"}, Case{"alphatab-print-", "alphatab-print-"},
                        Case{"\xC2\xA0"
                             "alphatab-print-7\xE3\x80\x80",
                             "alphatab-print-7"},
                        Case{"main", ""}, Case{"", ""}, Case{"xalphatab-print-1", ""}, Case{"Alphatab-print-1", ""}}) {
    EXPECT_EQ(velmor::print_window_label(c.label), c.expected) << c.label;
  }
  struct Title {
    const char* title;
    const char* expected;
  };
  for (const Title& t :
       {Title{"   ", "Print"}, Title{"", "Print"}, Title{"\t\n\xE2\x80\x83", "Print"}, Title{"  Song  ", "Song"},
        Title{"A  B", "A  B"}, Title{"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"}}) {
    EXPECT_EQ(velmor::effective_print_title(t.title), t.expected) << t.title;
  }
}

TEST(PrintText, TitleReachesThePageAsAStringLiteral) {
  EXPECT_EQ(velmor::document_title_script("Plain"), "document.title = \"Plain\";");
  EXPECT_EQ(velmor::document_title_script("a\"b\\c</script>\n"), "document.title = \"a\\\"b\\\\c</script>\\n\";");
}

// The print command's argument errors read like those of every other desktop command.
TEST(PrintText, ArgumentsAreReadAsEveryDesktopCommandReadsThem) {
  using velmor::commands::CommandCall;
  auto call = [](nlohmann::json args, bool bytes = false) {
    CommandCall c;
    c.name = "save_alphatab_print_pdf";
    c.args = std::move(args);
    c.bytes_payload = bytes;
    return c;
  };
  const auto read =
      velmor::read_print_args(call({{"path", "/a.pdf"}, {"title", " T "}, {"windowLabel", "alphatab-print-1"}}));
  EXPECT_EQ(read.path, "/a.pdf");
  EXPECT_EQ(read.title, " T ");
  EXPECT_EQ(read.window_label, "alphatab-print-1");

  struct Case {
    CommandCall call;
    const char* rejection;
  };
  const Case cases[] = {
      {call({{"title", "t"}, {"windowLabel", "w"}}),
       "invalid args `path` for command `save_alphatab_print_pdf`: command save_alphatab_print_pdf missing required "
       "key path"},
      {call({{"path", "/a.pdf"}, {"title", 5}, {"windowLabel", "w"}}),
       "invalid args `title` for command `save_alphatab_print_pdf`: invalid type: integer `5`, expected a string"},
      {call({{"path", "/a.pdf"}, {"title", "t"}, {"windowLabel", nullptr}}),
       "invalid args `windowLabel` for command `save_alphatab_print_pdf`: invalid type: null, expected a string"},
      {call(nlohmann::json::array({1, 2}), true),
       "invalid args `path` for command `save_alphatab_print_pdf`: command save_alphatab_print_pdf expected a value "
       "for "
       "key path but the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    try {
      velmor::read_print_args(c.call);
      ADD_FAILURE() << "accepted: " << c.call.args.dump();
    } catch (const velmor::commands::ArgRejection& e) {
      EXPECT_STREQ(e.what(), c.rejection);
    }
  }
}

}  // namespace

TEST(PrintText, PdfPathsAreCheckedBeforeAnythingIsMade) {
  struct Case {
    std::string path;
    const char* problem;  // nullptr: usable
  };
  const Case cases[] = {
      {"/home/u/score.pdf", nullptr},
      {"/home/u/new folder/score.pdf", nullptr},
      {std::string("/home/u/a\0/b/score.pdf", 22), "PDF path must not contain a NUL character"},
      {std::string("/home/u/score.pdf\0", 18), "PDF path must not contain a NUL character"},
      {"score.pdf", "PDF path must be absolute: score.pdf"},
      {"", "PDF path must be absolute: "},
  };
  for (const Case& c : cases) {
    const auto problem = velmor::pdf_path_problem(c.path);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem.has_value()) << c.path;
    } else {
      EXPECT_EQ(problem.value_or("(none)"), c.problem) << c.path;
    }
  }
}

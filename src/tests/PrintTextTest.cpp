/*
 * Checks the text helpers behind printing: window labels, page titles, the script that sets a
 * title, temporary files and PDF path checks. Most cases are tables of input and exact result; the
 * temporary-file test works in a real folder.
 */
#include "print/PrintText.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace {

TEST(PrintText, LabelsCountFromTheCounterAndAreNeverReused) {
  // The counter holds the next number to hand out, so it stands at 4 after three labels.
  std::atomic<std::uint64_t> counter{1};
  EXPECT_EQ(velmor::next_print_label(counter), "alphatab-print-1");
  EXPECT_EQ(velmor::next_print_label(counter), "alphatab-print-2");  // say this window failed to build
  EXPECT_EQ(velmor::next_print_label(counter), "alphatab-print-3");
  EXPECT_EQ(counter.load(), 4u);

  // Concurrent callers each get a number of their own.
  std::vector<std::thread> threads;
  std::vector<std::string> labels(8);
  // Each thread writes only its own slot, so the vector needs no lock; the counter is the one
  // thing they share.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { labels[i] = velmor::next_print_label(counter); });
  for (auto& t : threads) t.join();
  // unique finds only neighbouring duplicates, so the labels are sorted first.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(std::unique(labels.begin(), labels.end()), labels.end());
  EXPECT_EQ(counter.load(), 12u);
}

TEST(PrintText, WindowLabelsAndTitles) {
  struct Case {
    const char* label;
    const char* expected;
  };
  // Outer white space is trimmed, also beyond ASCII. The prefix must then come first and match in
  // case, but the number may be missing. One literal is split after \xA0 because the "a" that
  // follows would be read as another hex digit.
  for (const Case& c : {Case{" alphatab-print-2 ", "alphatab-print-2"}, Case{"alphatab-print-", "alphatab-print-"},
                        Case{"\xC2\xA0" "alphatab-print-7\xE3\x80\x80", "alphatab-print-7"}, Case{"main", ""},
                        Case{"", ""}, Case{"xalphatab-print-1", ""}, Case{"Alphatab-print-1", ""}}) {
    EXPECT_EQ(velmor::print_window_label(c.label), c.expected) << c.label;
  }
  struct Title {
    const char* title;
    const char* expected;
  };
  // A title of nothing but white space becomes "Print"; inner spaces stay as they are.
  for (const Title& t : {Title{"   ", "Print"}, Title{"", "Print"}, Title{"\t\n\xE2\x80\x83", "Print"},
                         Title{"  Song  ", "Song"}, Title{"A  B", "A  B"}, Title{"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"}}) {
    EXPECT_EQ(velmor::effective_print_title(t.title), t.expected) << t.title;
  }
}

TEST(PrintText, TitleReachesThePageAsAStringLiteral) {
  EXPECT_EQ(velmor::document_title_script("Plain"), "document.title = \"Plain\";");
  // The quote, the backslash and the line feed are escaped, while the tag passes through
  // unchanged.
  EXPECT_EQ(velmor::document_title_script("a\"b\\c</script>\n"), "document.title = \"a\\\"b\\\\c</script>\\n\";");
}

TEST(PrintText, TemporaryFileIsPrivateAndBesideTheTarget) {
  VELMOR::TEST::TempDir dir;
  const std::string target = dir.path() + "/score.pdf";
  std::string error;
  const std::string a = velmor::reserve_temp_beside(target, &error);
  // The same target is reserved twice and must give two names, as the first file is still there.
  const std::string b = velmor::reserve_temp_beside(target, &error);
  ASSERT_FALSE(a.empty()) << error;
  ASSERT_NE(a, b);
  EXPECT_EQ(std::filesystem::path(a).parent_path(), std::filesystem::path(dir.path()));
  EXPECT_EQ(std::filesystem::path(a).filename().string().rfind(".score.pdf.", 0), 0u);
  // lstat does not follow links, so a link in place of the file would fail the regular-file check.
  struct stat st{};
  ASSERT_EQ(::lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(target));

  // A missing parent folder is not created: the result is empty and the error is filled in.
  EXPECT_TRUE(velmor::reserve_temp_beside(dir.path() + "/missing/score.pdf", &error).empty());
  EXPECT_FALSE(error.empty());
}

}  // namespace

TEST(PrintText, PdfPathsAreCheckedBeforeAnythingIsMade) {
  struct Case {
    std::string path;
    const char* problem;  // nullptr: usable
  };
  // The lengths 22 and 18 are given because a string built from a plain literal would end at the
  // first NUL. The folder in a path need not exist to pass.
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
      // The "(none)" turns a missing problem into an ordinary mismatch.
      EXPECT_EQ(problem.value_or("(none)"), c.problem) << c.path;
    }
  }
}

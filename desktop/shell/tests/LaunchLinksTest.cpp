// Launch links from a command line, and the score types the desktop learns from our MIME package,
// checked with the desktop's own tools (update-mime-database, gio) on the shared test scores.
#include "shell/LaunchLinks.h"

#include "TempDir.h"
#include "os/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <QUrl>
#include <unistd.h>

using VELMOR::SHELL::launchLinks;

namespace {

const std::vector<std::string> kSchemes = {"velmor"};

TEST(LaunchLinks, FilePathsAndFileUrlsBecomeOpenLinksOfTheirAbsolutePath) {
  VELMOR::TEST::TempDir dir;
  const std::string song = dir.file("song.gp");
  const std::string odd = dir.file("C++ & 100% é#1.gp5");
  std::ofstream(song) << "x";
  std::ofstream(odd) << "x";
  std::filesystem::create_directory(dir.file("folder.gp"));
  const std::string cwd = dir.path();
  const std::string songLink =
      "velmor://open?path=" + std::string(QUrl::toPercentEncoding(QString::fromStdString(song)));
  const std::string oddLink =
      "velmor://open?path=" + std::string(QUrl::toPercentEncoding(QString::fromStdString(odd)).constData());
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> links;
  } cases[] = {
      {"an absolute path", {song}, {songLink}},
      {"a path relative to the start's folder", {"song.gp"}, {songLink}},
      {"a path with dots", {"./sub/../song.gp"}, {songLink}},
      {"a file URL", {"file://" + song}, {songLink}},
      {"a file URL with escapes",
       {std::string(QUrl::fromLocalFile(QString::fromStdString(odd)).toEncoded())},
       {oddLink}},
      {"blanks, plus signs, percent and hash in the name", {odd}, {oddLink}},
      {"two files", {song, odd}, {songLink, oddLink}},
      {"a deep link stays as given", {"velmor://open?path=/x.gp"}, {"velmor://open?path=/x.gp"}},
      {"a missing file", {dir.file("missing.gp")}, {}},
      {"a folder", {dir.file("folder.gp")}, {}},
      {"a device", {"/dev/null"}, {}},
      {"an option", {"--verbose"}, {}},
      {"another scheme", {"https://example.com/song.gp"}, {}},
      {"a remote file URL", {"file://elsewhere" + song}, {}},
      {"a control character", {song + "\n"}, {}},
      {"nothing", {}, {}},
      {"a missing file beside one that exists", {dir.file("missing.gp"), song}, {songLink}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"/usr/bin/velmor"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(launchLinks(argv, cwd, kSchemes), c.links) << c.name;
  }
  // A relative path needs the start's folder; without a scheme to carry them nothing is sent.
  EXPECT_TRUE(launchLinks({"velmor", "song.gp"}, "", kSchemes).empty());
  EXPECT_TRUE(launchLinks({"velmor", song}, cwd, {}).empty());
  // The page reads the path back from the link as it was.
  EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(oddLink.substr(oddLink.find('=') + 1))).toStdString(),
            odd);
}

// Runs a tool to its end; its standard output, or nothing when it failed.
std::optional<std::string> run(std::vector<std::string> argv, const std::string& dataHome) {
  VELMOR::OS::ChildProcess child;
  std::string error;
  if (!child.start({argv,
                    {{"XDG_DATA_HOME", dataHome}, {"XDG_DATA_DIRS", "/usr/share"}},
                    VELMOR::OS::ChildProcess::StdErr::Discard},
                   &error))
    return std::nullopt;
  child.closeStdin();
  std::string out;
  while (auto line = child.readLine()) out += *line + "\n";
  if (child.wait(std::chrono::seconds(120)) != 0) return std::nullopt;
  return out;
}

TEST(ScoreTypes, TheDesktopTellsOurScoresApartByTheirContent) {
  const std::filesystem::path scores = std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/scores";
  if (!std::filesystem::is_directory(scores)) GTEST_SKIP() << "no shared test scores at " << scores;
  if (::access("/usr/bin/update-mime-database", X_OK) != 0 || ::access("/usr/bin/gio", X_OK) != 0)
    GTEST_SKIP() << "update-mime-database or gio is not installed";
  VELMOR::TEST::TempDir data;
  std::filesystem::create_directories(data.file("mime/packages"));
  std::ofstream(data.file("mime/packages/com.velmor.app.xml")) << VELMOR::SHELL::scoreTypesMimePackage();
  ASSERT_TRUE(run({"/usr/bin/update-mime-database", data.file("mime")}, data.path()).has_value())
      << "update-mime-database refused the package";

  // Files that share a pattern with other types and are not scores.
  VELMOR::TEST::TempDir others;
  std::ofstream(others.file("plot.gp")) << "set terminal png\nplot sin(x)\n";
  std::ofstream(others.file("config.xml")) << "<?xml version=\"1.0\"?>\n<config><a/></config>\n";
  const struct {
    std::filesystem::path file;
    const char* type;
  } cases[] = {
      {scores / "guitarpro3/accentuations.gp3", "application/x-guitar-pro"},
      {scores / "guitarpro4/accentuations.gp4", "application/x-guitar-pro"},
      {scores / "guitarpro5/serenade.gp5", "application/x-guitar-pro"},
      {scores / "guitarpro6/accentuations.gpx", "application/x-guitar-pro-gpx"},
      {scores / "guitarpro7/chords.gp", "application/x-guitar-pro-7"},
      {scores / "musicxml-testsuite/45c-SimpleRepeat-Nested.xml", "application/vnd.recordare.musicxml+xml"},
      {scores / "musicxml3/first-bar-tempo.musicxml", "application/vnd.recordare.musicxml+xml"},
      {scores / "musicxml3/compressed.mxl", "application/vnd.recordare.musicxml"},
      {others.file("plot.gp"), "application/x-gnuplot"},
      {others.file("config.xml"), "application/xml"},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(c.file)) {
      ADD_FAILURE() << "no test file " << c.file;
      continue;
    }
    const auto out = run({"/usr/bin/gio", "info", "-a", "standard::content-type", c.file.string()}, data.path());
    ASSERT_TRUE(out.has_value()) << c.file;
    EXPECT_NE(out->find(std::string("standard::content-type: ") + c.type + "\n"), std::string::npos) << c.file << ":\n"
                                                                                                     << *out;
  }
}

}  // namespace

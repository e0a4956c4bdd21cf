// Opening a printed PDF: the path reaches the viewer as one argument, whatever it
// holds, and a PDF that no viewer can be started for fails the print command with
// the reason while the file stays. The viewer is a stand-in `xdg-open` on PATH (or
// none at all); the print is a real web view without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "print/PrintWindow.h"
#include "shell/Application.h"
#include "shell/tests/WebShellTestMain.h"

using namespace VELMOR::SHELL;
using VELMOR::TEST::TempDir;

namespace {

constexpr auto kCeiling = std::chrono::seconds(60);

// PATH holds only `bin`: with `viewer` true a stand-in xdg-open that writes its
// argument count and first argument to `record`, else nothing.
class ViewerPath {
 public:
  explicit ViewerPath(bool viewer) : record_(dir_.file("viewer.record")) {
    const std::string bin = dir_.file("bin");
    std::filesystem::create_directory(bin);
    if (viewer) {
      const std::string script = bin + "/xdg-open";
      std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record_ << ".part'\n/bin/mv '"
                            << record_ << ".part' '" << record_ << "'\n";
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    setenv("PATH", bin.c_str(), 1);
  }
  ~ViewerPath() { setenv("PATH", saved_.c_str(), 1); }

  // What the stand-in was started with: {count, first argument}; nothing within the ceiling.
  std::optional<std::pair<std::string, std::string>> started() const {
    for (const auto end = std::chrono::steady_clock::now() + kCeiling; std::chrono::steady_clock::now() < end;) {
      if (std::filesystem::exists(record_)) {
        std::ifstream in(record_);
        std::string count, first;
        std::getline(in, count);
        std::getline(in, first);
        return std::make_pair(count, first);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  TempDir dir_;
  std::string record_;
  std::string saved_;
};

// The viewer may be handed the path or its file URL; either names the file.
std::string namedFile(const std::string& argument) {
  if (argument.rfind("file://", 0) == 0) return QUrl(QString::fromStdString(argument)).toLocalFile().toStdString();
  return argument;
}

TEST(PdfViewer, GetsThePathAsOneArgumentOrTheReasonComesBack) {
  TempDir out;
  // Blanks and shell syntax stay part of the one argument.
  const std::string pdf = out.file("a b & c; $(touch x) 'q'.pdf");
  std::ofstream(pdf) << "%PDF-1.4\n";
  {
    ViewerPath path(true);
    EXPECT_EQ(VELMOR::APP::open_pdf_with_default_app(pdf), std::nullopt);
    const auto started = path.started();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->first, "1");
    EXPECT_EQ(namedFile(started->second), pdf);
  }
  {
    ViewerPath path(false);
    const auto failure = VELMOR::APP::open_pdf_with_default_app(pdf);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("Failed to open PDF (opener: ", 0), 0u) << *failure;
    EXPECT_NE(failure->find("; shell: xdg-open: "), std::string::npos) << *failure;
    EXPECT_EQ(failure->back(), ')') << *failure;
  }
}

std::unique_ptr<Application> buildApplication() {
  Context c;
  c.productName = "Velmor Test";
  c.identifier = "com.velmor.printviewer";
  c.permissions = &CommandPermissions::builtIn();
  int exitCode = 0;
  return AppBuilder().build(std::move(c), &exitCode);
}

// One print of a small page into `pdf`, served by this thread's event loop.
std::pair<bool, Json> printOnce(Application& app, std::atomic<std::uint64_t>& counter, const std::string& pdf) {
  WebWindow* host = VELMOR::APP::open_print_host_window(app, counter, {});
  if (!host) return {false, Json("no print window")};
  host->page()->runJavaScript(QStringLiteral("document.body && (document.body.textContent = 'Score');"));
  auto mutex = std::make_shared<std::mutex>();
  auto answer = std::make_shared<std::optional<std::pair<bool, Json>>>();
  velmor::commands::CommandCall call;
  call.name = "save_alphatab_print_pdf";
  call.args = {{"path", pdf}, {"title", "Score"}, {"windowLabel", host->label()}};
  call.answer = [mutex, answer](bool ok, Json value) {
    std::lock_guard lock(*mutex);
    *answer = std::make_pair(ok, std::move(value));
  };
  std::thread task([&app, call]() mutable { VELMOR::APP::save_alphatab_print_pdf(app, std::move(call)); });
  auto answered = [&] {
    std::lock_guard lock(*mutex);
    return answer->has_value();
  };
  for (const auto end = std::chrono::steady_clock::now() + 2 * kCeiling;
       !answered() && std::chrono::steady_clock::now() < end;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  task.join();
  host->close();
  std::lock_guard lock(*mutex);
  return answer->value_or(std::make_pair(false, Json("no answer")));
}

TEST(PrintToPdf, AWrittenPdfThatNoViewerOpensFailsTheCommandAndStays) {
  unsetenv("VELMOR_NO_PDF_VIEWER");
  auto app = buildApplication();
  ASSERT_TRUE(app);
  std::atomic<std::uint64_t> counter{1};
  TempDir out;
  {
    ViewerPath path(false);
    const auto [ok, value] = printOnce(*app, counter, out.file("none.pdf"));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(value.is_string()) << value.dump();
    EXPECT_EQ(value.get<std::string>().rfind("Failed to open PDF (opener: ", 0), 0u) << value.dump();
    EXPECT_GT(std::filesystem::file_size(out.file("none.pdf")), 0u) << "the PDF is written all the same";
  }
  {
    ViewerPath path(true);
    const std::string pdf = out.file("opened.pdf");
    EXPECT_EQ(printOnce(*app, counter, pdf), std::make_pair(true, Json(nullptr)));
    const auto started = path.started();
    ASSERT_TRUE(started);
    EXPECT_EQ(namedFile(started->second), pdf);
  }
  app.reset();
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) { return VELMOR::TEST::runWebShellTests(argc, argv); }

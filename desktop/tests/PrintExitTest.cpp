// A print at the application's exit. The print command waits on its task thread
// for the main thread, which serves nothing more once the event loop has ended:
// the exit's stop releases it with a failure, rather than leaving the exit to wait
// out the print's minute or the task to answer into an application that is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "TempDir.h"
#include "commands/TaskThreads.h"
#include "print/PrintWindow.h"
#include "shell/Application.h"
#include "shell/tests/WebShellTestMain.h"

using namespace VELMOR::SHELL;
using velmor::commands::TaskThreads;

namespace {

std::unique_ptr<Application> buildApplication() {
  Context c;
  c.productName = "Velmor Test";
  c.identifier = "com.velmor.printexit";
  c.permissions = &CommandPermissions::builtIn();
  int exitCode = 0;
  return AppBuilder().build(std::move(c), &exitCode);
}

// The answers the page would get, counted until the end of the test.
class Answers {
 public:
  void take(bool ok, Json value) {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(ok, std::move(value));
  }
  std::vector<std::pair<bool, Json>> all() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<bool, Json>> answers_;
};

TEST(PrintAtExit, AWaitingPrintIsReleasedWithAFailureBeforeTheApplicationGoes) {
  VELMOR::TEST::TempDir out;
  const std::string pdf = out.file("score.pdf");
  auto app = buildApplication();
  ASSERT_TRUE(app);
  std::atomic<std::uint64_t> counter{1};
  WebWindow* host = VELMOR::APP::open_print_host_window(*app, counter, {});
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->label(), "alphatab-print-1");

  auto answers = std::make_shared<Answers>();
  velmor::commands::CommandCall call;
  call.name = "save_alphatab_print_pdf";
  call.args = {{"path", pdf}, {"title", "Score"}, {"windowLabel", host->label()}};
  call.answer = [answers](bool ok, Json value) { answers->take(ok, std::move(value)); };
  auto tasks = std::make_unique<TaskThreads>();
  Application* raw = app.get();
  ASSERT_TRUE(tasks->start([raw, call, stop = tasks->stop_token()]() mutable {
    VELMOR::APP::save_alphatab_print_pdf(*raw, std::move(call), stop);
  }));

  // The event loop has ended before the main thread took the print up: the exit
  // stops the tasks, and only then does the application go.
  ASSERT_EQ(tasks->stop(std::chrono::seconds(60)), 0u) << "the print outlived the exit";
  ASSERT_EQ(answers->all().size(), 1u);
  EXPECT_EQ(answers->all()[0], std::make_pair(false, Json("Print stopped: the application is exiting")));
  // Neither the PDF nor its temporary file is left.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));

  tasks.reset();
  app.reset();  // the print window's page goes with it; the print has answered already
  QCoreApplication::processEvents();
  EXPECT_EQ(answers->all().size(), 1u);
}

}  // namespace

int main(int argc, char** argv) { return VELMOR::TEST::runWebShellTests(argc, argv, {{"VELMOR_NO_PDF_VIEWER", "1"}}); }

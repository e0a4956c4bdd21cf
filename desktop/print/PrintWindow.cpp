#include "print/PrintWindow.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QUrl>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include "commands/CommandArgs.h"
#include "logs/DesktopLog.h"
#include "os/SafeFile.h"
#include "print/PdfTitle.h"
#include "print/PrintText.h"

namespace VELMOR::APP {

using namespace velmor;  // the print texts
using SHELL::Application;
using SHELL::Json;
using SHELL::WebWindow;
using SHELL::WindowOptions;

namespace {

constexpr int kPrintWidth = 900;
constexpr int kPrintHeight = 1200;
constexpr auto kPrintWait = std::chrono::seconds(60);
constexpr auto kSettleDelay = std::chrono::milliseconds(150);
// Starting a viewer takes a moment on the main thread; this only bounds a main thread
// that is stuck elsewhere.
constexpr auto kViewerWait = std::chrono::seconds(30);
// A print host window that no print claimed within this time is closed.
constexpr int kUnclaimedCloseMs = 120000;

// Labels of print windows a print has claimed; main thread only.
std::set<std::string>& claimedLabels() {
  static std::set<std::string> labels;
  return labels;
}

struct PrintOutcome {
  std::optional<std::string> failure;
};

// Opens the written PDF on the main thread, where the desktop services live, and
// waits for the outcome; the exit's stop ends the wait (the file stays unopened).
std::optional<std::string> open_on_main(Application& app, const std::string& path, const std::stop_token& stop) {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto send = [promise, sent](std::optional<std::string> outcome) {
    if (!sent->exchange(true)) promise->set_value(std::move(outcome));
  };
  std::future<std::optional<std::string>> result = promise->get_future();
  const std::stop_callback exiting(stop, [send] { send("Print stopped: the application is exiting"); });
  app.postToMain([path, send] { send(open_pdf_with_default_app(path)); });
  if (result.wait_for(kViewerWait) != std::future_status::ready) return "Timed out while opening the PDF";
  return result.get();
}

}  // namespace

WebWindow* open_print_host_window(Application& app, std::atomic<std::uint64_t>& counter,
                                  const SHELL::NewWindowRequest&) {
  WindowOptions options;
  options.label = next_print_label(counter);
  options.url = "about:blank";
  options.width = kPrintWidth;
  options.height = kPrintHeight;
  options.visible = false;
  options.decorations = false;
  options.title = "Print";
  std::string error;
  WebWindow* window = app.createWindow(options, &error);
  if (!window) {
    velmor::append_init_log("failed to create alphatab print window: " + error);
    return nullptr;
  }
  window->setLogicalSize(kPrintWidth, kPrintHeight);
  const std::string label = options.label;
  QPointer<WebWindow> guard(window);
  if (QWebEnginePage* page = window->page()) {
    page->settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    // The window stays on about:blank whatever address the page asked for: the page
    // writes the document into it. Only the window's own page is held there; frames
    // inside it (src, srcdoc, about:blank) are the document's business.
    QObject::connect(page, &QWebEnginePage::navigationRequested, window, [](QWebEngineNavigationRequest& request) {
      if (!request.isMainFrame()) return;
      const QUrl url = request.url();
      if (url.isEmpty() || url.toString() == QStringLiteral("about:blank")) return;
      request.reject();
    });
  }
  QTimer::singleShot(kUnclaimedCloseMs, window, [guard, label] {
    if (guard && !claimedLabels().count(label)) guard->close();
  });
  return window;
}

void save_alphatab_print_pdf(Application& app, velmor::commands::CommandCall call, const std::stop_token& stop) {
  auto reject = [&call](const std::string& message) { call.answer(false, Json(message)); };
  PrintArgs args;
  try {
    args = read_print_args(call);
  } catch (const velmor::commands::ArgRejection& e) {
    reject(e.what());
    return;
  }
  const std::string& path = args.path;
  const std::string label = print_window_label(args.window_label);
  if (label.empty()) {
    reject("Print host window was not found");
    return;
  }
  if (const auto problem = pdf_path_problem(path)) {
    reject(*problem);
    return;
  }
  // A device node, FIFO or link at the path is never replaced by the PDF.
  if (const auto problem = VELMOR::OS::writeTargetProblem(path)) {
    reject("Failed to write PDF: " + *problem);
    return;
  }
  const std::string effective = effective_print_title(args.title);
  const std::filesystem::path target(path);
  if (target.has_parent_path() && !target.parent_path().filename().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
      reject("Failed to create PDF folder: " + ec.message());
      return;
    }
  }
  std::string error;
  const std::string temp = VELMOR::OS::createTempBeside(path, &error);
  if (temp.empty()) {
    reject("Failed to create PDF file: " + error);
    return;
  }

  auto promise = std::make_shared<std::promise<PrintOutcome>>();
  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto abandoned = std::make_shared<std::atomic<bool>>(false);  // the wait gave up
  auto send = [promise, sent](PrintOutcome outcome) {
    if (!sent->exchange(true)) promise->set_value(std::move(outcome));
  };
  std::future<PrintOutcome> result = promise->get_future();
  // Runs at once when the exit has already been asked for; a print the page may
  // still finish leaves no file behind, as after the time-out.
  const std::stop_callback exiting(stop, [send, abandoned] {
    abandoned->store(true);
    send({"Print stopped: the application is exiting"});
  });

  app.postToMain([&app, label, effective, temp, send, abandoned] {
    WebWindow* window = app.window(label);
    QWebEnginePage* page = window ? window->page() : nullptr;
    if (!page) {
      send({"Print host window was not found"});
      return;
    }
    claimedLabels().insert(label);
    // A window closed mid-print (main closing takes it along) ends the wait at
    // once instead of holding the exit for the whole time-out.
    QObject::connect(page, &QObject::destroyed, [send] { send({"Print host window was closed"}); });
    window->setTitle(QString::fromStdString(effective));
    page->runJavaScript(QString::fromStdString(document_title_script(effective)));
    page->settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    const QString file = QString::fromStdString(temp);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(page, &QWebEnginePage::pdfPrintingFinished, page,
                                   [connection, file, send, abandoned](const QString& written, bool ok) {
                                     if (written != file) return;
                                     QObject::disconnect(*connection);
                                     // A print that finishes after the time-out leaves no file behind.
                                     if (abandoned->load()) QFile::remove(file);
                                     if (ok)
                                       send({});
                                     else
                                       send({"PrintToPdf reported failure"});
                                   });
    // Letter, 0.4 in on every side; Qt WebEngine prints no header or footer.
    const QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0.4, 0.4, 0.4, 0.4),
                             QPageLayout::Inch);
    page->printToPdf(file, layout);
  });

  std::optional<std::string> failure;
  if (result.wait_for(kPrintWait) != std::future_status::ready) {
    abandoned->store(true);
    failure = "Timed out while creating PDF";
  } else {
    failure = result.get().failure;
  }
  if (failure) {
    // A late print may still write the temporary file; it is not ours to keep.
    ::unlink(temp.c_str());
    reject(*failure);
    return;
  }
  // The web view writes no document title: it goes in as an update of the printed file. A file
  // that cannot take it is kept untitled rather than lost.
  {
    std::string printed;
    if (!VELMOR::OS::readRegularFile(temp, &printed)) {
      if (const auto titled = pdf_with_title(printed, effective)) {
        if (const auto problem = VELMOR::OS::writeFileSafely(temp, *titled))
          velmor::append_init_log("print pdf title not written: " + *problem);
      }
    }
  }
  // The complete file takes the place of the old one only now, with its mode.
  if (const auto problem = VELMOR::OS::replaceWithTemp(temp, path)) {
    reject("Failed to write PDF: " + *problem);
    return;
  }
  std::this_thread::sleep_for(kSettleDelay);

  // The file is written; the command succeeds only when a viewer could be started for it.
  const char* noViewer = std::getenv("VELMOR_NO_PDF_VIEWER");
  if (!(noViewer && *noViewer)) {
    if (const auto problem = open_on_main(app, path, stop)) {
      reject(*problem);
      return;
    }
  }
  call.answer(true, Json(nullptr));
}

std::optional<std::string> open_pdf_with_default_app(const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return std::nullopt;
  // Then xdg-open directly, the path as its one argument; never through a shell.
  QProcess viewer;
  viewer.setProgram(QStringLiteral("xdg-open"));
  viewer.setArguments({file});
  viewer.setStandardInputFile(QProcess::nullDevice());
  if (viewer.startDetached()) return std::nullopt;
  return "Failed to open PDF (opener: no default application could be started for the file; shell: xdg-open: " +
         viewer.errorString().toStdString() + ")";
}

}  // namespace VELMOR::APP

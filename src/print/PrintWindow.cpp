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

#include "logs/DesktopLog.h"
#include "print/PrintText.h"

namespace VELMOR::APP {

using namespace velmor;  // the print texts
using SHELL::Application;
using SHELL::Invocation;
using SHELL::Json;
using SHELL::WebWindow;
using SHELL::WindowOptions;

namespace {

constexpr int kPrintWidth = 900;
constexpr int kPrintHeight = 1200;
constexpr auto kPrintWait = std::chrono::seconds(60);
constexpr auto kSettleDelay = std::chrono::milliseconds(150);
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

}  // namespace

WebWindow* open_print_host_window(Application& app, std::atomic<std::uint64_t>& counter, const SHELL::NewWindowRequest&) {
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
    // The page asked for an address: only an empty request or about:blank makes a
    // print window; anything else is refused and the window closed.
    // Only the window's own page counts: frames inside it (src, srcdoc, about:blank)
    // are the document's business.
    QObject::connect(page, &QWebEnginePage::navigationRequested, window, [guard](QWebEngineNavigationRequest& request) {
      if (!request.isMainFrame()) return;
      const QUrl url = request.url();
      if (url.isEmpty() || url.toString() == QStringLiteral("about:blank")) return;
      request.reject();
      QTimer::singleShot(0, guard, [guard] {
        if (guard) guard->close();
      });
    });
  }
  QTimer::singleShot(kUnclaimedCloseMs, window, [guard, label] {
    if (guard && !claimedLabels().count(label)) guard->close();
  });
  return window;
}

void save_alphatab_print_pdf(Application& app, Invocation inv) {
  std::string path, title, rawLabel;
  try {
    path = inv.stringArg("path");
    title = inv.stringArg("title");
    rawLabel = inv.stringArg("windowLabel");
  } catch (const std::exception& e) {
    inv.reply->reject(std::string(e.what()));
    return;
  }
  const std::string label = print_window_label(rawLabel);
  if (label.empty()) {
    inv.reply->reject("Print host window was not found");
    return;
  }
  if (const auto problem = pdf_path_problem(path)) {
    inv.reply->reject(*problem);
    return;
  }
  const std::string effective = effective_print_title(title);
  const std::filesystem::path target(path);
  if (target.has_parent_path() && !target.parent_path().filename().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
      inv.reply->reject("Failed to create PDF folder: " + ec.message());
      return;
    }
  }
  std::string error;
  const std::string temp = reserve_temp_beside(path, &error);
  if (temp.empty()) {
    inv.reply->reject("Failed to create PDF file: " + error);
    return;
  }

  auto promise = std::make_shared<std::promise<PrintOutcome>>();
  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto abandoned = std::make_shared<std::atomic<bool>>(false);  // the wait gave up
  auto send = [promise, sent](PrintOutcome outcome) {
    if (!sent->exchange(true)) promise->set_value(std::move(outcome));
  };
  std::future<PrintOutcome> result = promise->get_future();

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
                                     if (ok) send({});
                                     else send({"PrintToPdf reported failure"});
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
    inv.reply->reject(*failure);
    return;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    inv.reply->reject("Failed to write PDF: " + why);
    return;
  }
  std::this_thread::sleep_for(kSettleDelay);

  // The file is written: the command succeeds whatever the viewer does. A viewer
  // that cannot be started is told to the page as an event of its own.
  const char* noViewer = std::getenv("VELMOR_NO_PDF_VIEWER");
  if (!(noViewer && *noViewer)) {
    const std::string caller = inv.caller.windowLabel;
    app.postToMain([&app, path, caller] {
      const QString file = QString::fromStdString(path);
      if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return;
      // Then xdg-open directly, the path as its one argument; never through a shell.
      if (QProcess::startDetached(QStringLiteral("xdg-open"), {file})) return;
      app.emitTo(caller, "print://viewer-failed",
                 Json{{"path", path}, {"error", "Failed to open PDF (opener: no default application; shell: xdg-open could not be started)"}});
    });
  }
  inv.reply->resolve(nullptr);
}

}  // namespace VELMOR::APP

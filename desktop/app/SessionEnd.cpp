#include "app/SessionEnd.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "logs/DesktopLog.h"
#include "shell/Application.h"

namespace VELMOR::APP {

namespace {

constexpr char kEndEvent[] = "velmor://session-end";
constexpr char kReadyEvent[] = "velmor://session-end-ready";
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Both ends of the self-pipe; the handler writes to the second.
int gPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // A full pipe already holds a signal that has not been read: nothing is lost.
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

const char* signalName(int signo) {
  switch (signo) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

}  // namespace

SessionEnd::SessionEnd(SHELL::Application& app) : QObject(&app), app_(app) {
  wait_ = new QTimer(this);
  wait_->setSingleShot(true);
  connect(wait_, &QTimer::timeout, this, [this] { finish("timeout"); });
  app_.listenToPages(kReadyEvent, [this](const SHELL::Json& payload, const std::string& source) {
    if (!waiting_ || source != "main" || !payload.is_object()) return;
    const auto id = payload.find("id");
    if (id == payload.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() != pending_) return;
    finish("drafts_written");
  });
}

SessionEnd::~SessionEnd() {
  if (gPipe[0] < 0) return;
  for (int signo : kSignals) ::signal(signo, SIG_DFL);
}

bool SessionEnd::install(std::string* error) {
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("pipe2: ") + std::strerror(errno);
    return false;
  }
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { onSignal(); });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : kSignals) {
    if (::sigaction(signo, &action, nullptr) != 0) {
      if (error) *error = std::string("sigaction: ") + std::strerror(errno);
      return false;
    }
  }
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::onCommitData, Qt::DirectConnection);
  return true;
}

void SessionEnd::onSignal() {
  unsigned char byte = 0;
  int signo = 0;
  while (::read(gPipe[0], &byte, 1) == 1) signo = byte;
  if (signo == 0) return;
  if (waiting_ && quitAfter_) {
    // Asked again while the drafts are written: the user (or the system) will not wait.
    velmor::log_ipc_event("warn", "session_end.again", "desktop", {{"signal", signalName(signo)}});
    finish("signal_again");
    return;
  }
  begin(signalName(signo), true);
}

void SessionEnd::onCommitData(QSessionManager& manager) {
  // The session manager saves the session, and may end it next: the drafts are written before
  // this returns, which tells it the save is done. Nothing else is asked of the user here.
  Q_UNUSED(manager);
  if (waiting_) return;
  begin("session_save", false);
  if (!waiting_) return;
  QEventLoop loop;
  connect(this, &SessionEnd::settled, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event) {
  // The window system's quit (the session manager ending the session) would close the windows,
  // and the main window's page would ask about its unsaved changes with nobody left to answer.
  if (watched == qApp && event->type() == QEvent::Quit) {
    begin("session_quit", true);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void SessionEnd::begin(const std::string& reason, bool quit) {
  quitAfter_ = quitAfter_ || quit;
  if (waiting_) return;  // the drafts are on their way; a quit asked meanwhile follows them
  SHELL::WebWindow* main = app_.window("main");
  velmor::log_ipc_event("info", "session_end.requested", "desktop", {{"reason", reason}, {"quit", quitAfter_}});
  if (!main || !main->listens(kEndEvent)) {
    // No page that keeps drafts: nothing to wait for.
    waiting_ = true;
    finish("no_page");
    return;
  }
  waiting_ = true;
  pending_ = next_++;
  app_.emitTo("main", kEndEvent, SHELL::Json{{"id", pending_}, {"reason", reason}});
  wait_->start(kWaitMs);
}

void SessionEnd::finish(const std::string& outcome) {
  if (!waiting_) return;
  waiting_ = false;
  wait_->stop();
  velmor::log_ipc_event(outcome == "drafts_written" || outcome == "no_page" ? "info" : "warn", "session_end.settled",
                        "desktop", {{"outcome", outcome}, {"quit", quitAfter_}});
  emit settled();
  if (quitAfter_) app_.exit(0);
}

}  // namespace VELMOR::APP

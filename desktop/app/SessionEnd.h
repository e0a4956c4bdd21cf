#pragma once

#include <QObject>
#include <cstdint>
#include <string>

class QSessionManager;
class QSocketNotifier;
class QTimer;

namespace VELMOR::SHELL {
class Application;
}

namespace VELMOR::APP {

// The end of the session as a quit, not a kill: SIGTERM (a logout, a shutdown, `kill`), SIGINT
// and SIGHUP, the session manager's request to save (commitDataRequest) and its quit (the Quit
// event the window system sends the application). Each asks the main window's page to write the
// draft of every tab with unsaved changes (the event "velmor://session-end" {id, reason}); the
// page answers by emitting "velmor://session-end-ready" {id}. A quit then exits the application,
// as soon as the page has answered or after kWait without an answer; the drafts stay offered to
// the next start. A save request only waits for the drafts (the session manager may go on).
//
// The signal handler only writes the signal's number into a pipe (async-signal-safe); the main
// thread reads it through a QSocketNotifier. A second signal while the drafts are written ends
// the application at once.
class SessionEnd : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWaitMs = 10000;

  explicit SessionEnd(SHELL::Application& app);
  ~SessionEnd() override;

  // Takes over SIGTERM, SIGINT and SIGHUP, and the session manager's requests. Call once the web
  // engine has started: it sets the signal handlers of the process when it starts.
  bool install(std::string* error);

 signals:
  void settled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onSignal();
  void onCommitData(QSessionManager& manager);
  // Asks the page for its drafts; `quit`: exit once they are written (or the wait is over).
  void begin(const std::string& reason, bool quit);
  void finish(const std::string& outcome);

  SHELL::Application& app_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* wait_ = nullptr;
  bool waiting_ = false;
  bool quitAfter_ = false;
  std::uint64_t next_ = 1;
  std::uint64_t pending_ = 0;
};

}  // namespace VELMOR::APP

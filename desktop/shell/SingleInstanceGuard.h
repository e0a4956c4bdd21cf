#pragma once

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace VELMOR::SHELL {

// One running instance per user and application identifier. The first start
// listens on a local socket in the user's private runtime folder; a later start
// hands its command line and current folder to it and is told to end.
//
// A message is a 4-byte big-endian length and that many bytes of JSON:
// {"argv": [string...], "cwd": string}. The running instance answers "1" when it
// took the message and "0" when it refused it as malformed.
class SingleInstanceGuard : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(std::vector<std::string> argv, std::string cwd)>;
  // Told why a message from another start was ignored.
  using RejectLog = std::function<void(const std::string& reason)>;

  // No command line is this long; a longer one is refused on both sides.
  static constexpr qint64 kMaxMessage = 1 << 20;
  // A connection that has not sent its whole message by then is dropped.
  static constexpr int kReadTimeoutMs = 5000;

  SingleInstanceGuard(std::string identifier, Handler onSecondStart, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  enum class Outcome {
    Primary,    // this start listens now
    Forwarded,  // the running instance took the command line; this start ends
    Failed,     // an instance listens but did not take the command line; this start must not run
    Unguarded,  // no instance listens and none could be set up; this start may run alone
  };
  Outcome claim(const std::vector<std::string>& argv, std::string* error = nullptr);
  // Stops listening (before a relaunch, so the new process becomes primary).
  void release();
  std::string socketPath() const { return socketPath_; }
  void setRejectLog(RejectLog log) { rejectLog_ = std::move(log); }

  // Reads one message body; the reason when it is not a well-formed message.
  static std::optional<std::string> parseMessage(const QByteArray& body, std::vector<std::string>& argv,
                                                 std::string& cwd);

 private:
  void onConnection();
  void onReadable(QLocalSocket* socket, QByteArray& buffer);
  void reject(const std::string& reason);

  std::string identifier_;
  std::string socketPath_;
  Handler handler_;
  RejectLog rejectLog_;
  QLocalServer* server_ = nullptr;
};

}  // namespace VELMOR::SHELL

#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace VELMOR::SHELL {

// One running instance per user and application identifier. The first start
// listens on a local socket in the user's private runtime folder; a later start
// hands its command line and current folder to it and is told to end.
class SingleInstanceGuard : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  SingleInstanceGuard(std::string identifier, Handler onSecondStart, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  enum class Outcome { Primary, Forwarded, Failed };
  // Becomes the primary instance or forwards `argv` to the running one.
  Outcome claim(const std::vector<std::string>& argv, std::string* error = nullptr);
  // Stops listening (before a relaunch, so the new process becomes primary).
  void release();
  std::string socketPath() const { return socketPath_; }

 private:
  void onConnection();

  std::string identifier_;
  std::string socketPath_;
  Handler handler_;
  QLocalServer* server_ = nullptr;
};

}  // namespace VELMOR::SHELL

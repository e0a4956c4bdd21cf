#include "shell/SingleInstanceGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <exception>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

#include "os/UserPaths.h"

namespace VELMOR::SHELL {

namespace {

constexpr const char* kAnswered = "velmorAnswered";

QByteArray frame(const QByteArray& body) {
  QByteArray out;
  quint32 n = static_cast<quint32>(body.size());
  out.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16));
  out.append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
  return out + body;
}

// Serialises the check-then-listen step of simultaneous starts.
class LockFile {
 public:
  explicit LockFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  int fd_ = -1;
};

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::string identifier, Handler onSecondStart, QObject* parent)
    : QObject(parent), identifier_(std::move(identifier)), handler_(std::move(onSecondStart)) {}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

std::optional<std::string> SingleInstanceGuard::parseMessage(const QByteArray& body, std::vector<std::string>& argv,
                                                             std::string& cwd) {
  const nlohmann::json msg = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (msg.is_discarded()) return "not JSON";
  if (!msg.is_object()) return "not a JSON object";
  const auto a = msg.find("argv");
  if (a == msg.end()) return "no \"argv\"";
  if (!a->is_array()) return "\"argv\" is not a list";
  const auto c = msg.find("cwd");
  if (c == msg.end()) return "no \"cwd\"";
  if (!c->is_string()) return "\"cwd\" is not a string";
  std::vector<std::string> out;
  for (const auto& item : *a) {
    if (!item.is_string()) return "an \"argv\" item is not a string";
    out.push_back(item.get<std::string>());
  }
  argv = std::move(out);
  cwd = c->get<std::string>();
  return std::nullopt;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::claim(const std::vector<std::string>& argv, std::string* error) {
  auto fail = [error](Outcome outcome, const std::string& text) {
    if (error) *error = text;
    return outcome;
  };
  const std::string dir = OS::userTempDirectory();
  if (dir.empty()) return fail(Outcome::Unguarded, "no private runtime folder for the instance socket");
  socketPath_ = OS::joinPath(dir, identifier_ + ".instance");
  LockFile lock(socketPath_ + ".lock");

  {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath_));
    if (socket.waitForConnected(2000)) {
      nlohmann::json msg{{"argv", argv}, {"cwd", QDir::currentPath().toStdString()}};
      const QByteArray body =
          QByteArray::fromStdString(msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      if (body.size() > kMaxMessage) {
        return fail(Outcome::Failed, "the command line is too long to hand to the running instance (" +
                                         std::to_string(body.size()) + " bytes, at most " +
                                         std::to_string(kMaxMessage) + ")");
      }
      socket.write(frame(body));
      socket.flush();
      socket.waitForBytesWritten(2000);
      // The first instance answers once it has taken the message.
      QByteArray answer;
      if (socket.waitForReadyRead(kReadTimeoutMs)) answer = socket.read(1);
      socket.disconnectFromServer();
      if (answer == "1") return Outcome::Forwarded;
      if (answer == "0") return fail(Outcome::Failed, "the running instance refused the command line");
      return fail(Outcome::Failed, "an instance is running but did not answer (is it stopped or hung?)");
    }
  }

  // Nobody listens: a socket file left by a crashed run is stale.
  QLocalServer::removeServer(QString::fromStdString(socketPath_));
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(socketPath_))) {
    const std::string why = server_->errorString().toStdString();
    delete server_;
    server_ = nullptr;
    return fail(Outcome::Unguarded, why);
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::onConnection);
  return Outcome::Primary;
}

void SingleInstanceGuard::release() {
  if (!server_) return;
  server_->close();
  delete server_;
  server_ = nullptr;
}

void SingleInstanceGuard::reject(const std::string& reason) {
  if (rejectLog_) {
    rejectLog_(reason);
  } else {
    qWarning("single instance: ignored a message: %s", reason.c_str());
  }
}

void SingleInstanceGuard::onConnection() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { onReadable(socket, *buffer); });
    QTimer::singleShot(kReadTimeoutMs, socket, [this, socket] {
      if (socket->property(kAnswered).toBool()) return;
      reject("no whole message within " + std::to_string(kReadTimeoutMs) + " ms");
      socket->abort();
    });
  }
}

void SingleInstanceGuard::onReadable(QLocalSocket* socket, QByteArray& buffer) {
  if (socket->state() != QLocalSocket::ConnectedState) return;
  buffer.append(socket->readAll());
  if (buffer.size() < 4) return;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer.constData());
  const qint64 n = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | qint64(p[3]);
  if (n > kMaxMessage) {
    reject("a message of " + std::to_string(n) + " bytes (at most " + std::to_string(kMaxMessage) + ")");
    buffer.clear();
    socket->abort();
    return;
  }
  if (buffer.size() < 4 + n) return;
  if (buffer.size() > 4 + n) {
    reject("bytes after the message");
    buffer.clear();
    socket->abort();
    return;
  }
  std::vector<std::string> argv;
  std::string cwd;
  const std::optional<std::string> problem = parseMessage(buffer.mid(4, n), argv, cwd);
  buffer.clear();
  socket->setProperty(kAnswered, true);
  socket->write(problem ? "0" : "1");
  socket->flush();
  socket->disconnectFromServer();
  if (problem) {
    reject(*problem);
    return;
  }
  if (!handler_) return;
  try {
    handler_(std::move(argv), std::move(cwd));
  } catch (const std::exception& e) {
    reject(std::string("the second-start handler failed: ") + e.what());
  }
}

}  // namespace VELMOR::SHELL

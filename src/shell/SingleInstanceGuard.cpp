/*
 * Decides whether this process is the primary instance or hands its command line to the one
 * already running. claim() first tries to connect to the socket: an answer from the other side
 * means the message was forwarded, no connection means this process may listen. On the primary,
 * onConnection() gathers each message, acknowledges it and calls the handler. Sender and receiver
 * share one format, a four-byte length followed by JSON. Reception runs on Qt signals, so the
 * primary needs a running event loop to answer.
 */
#include "shell/SingleInstanceGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

#include "os/UserPaths.h"

namespace VELMOR::SHELL {

namespace {
constexpr qint64 kMaxMessage = 1 << 20;  // a command line is never this long

// Puts the body length in front, highest byte first: a body of 300 bytes starts with 0, 0, 1, 44,
// as 1 * 256 + 44 = 300.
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
    // Blocks until the process that holds the lock lets go, so a second start waits here for the
    // first one's claim to end.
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

SingleInstanceGuard::Outcome SingleInstanceGuard::claim(const std::vector<std::string>& argv, std::string* error) {
  const std::string dir = OS::userTempDirectory();
  if (dir.empty()) {
    if (error) *error = "no private runtime folder for the instance socket";
    return Outcome::Failed;
  }
  socketPath_ = OS::joinPath(dir, identifier_ + ".instance");
  // Held until claim() returns on every path. Without it two starts could both find no listener,
  // and the later one would remove the socket the earlier had just opened.
  LockFile lock(socketPath_ + ".lock");

  {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath_));
    if (socket.waitForConnected(2000)) {
      nlohmann::json msg{{"argv", argv}, {"cwd", QDir::currentPath().toStdString()}};
      // Arguments need not be valid UTF-8 on this platform; bad bytes are replaced, where the
      // default handling would throw.
      socket.write(frame(QByteArray::fromStdString(msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))));
      socket.flush();
      socket.waitForBytesWritten(2000);
      // The first instance answers once it has taken the message.
      bool acknowledged = socket.waitForReadyRead(5000) && socket.read(1) == "1";
      socket.disconnectFromServer();
      if (acknowledged) return Outcome::Forwarded;
      if (error) *error = "the running instance did not answer";
      return Outcome::Failed;
    }
  }

  // Nobody listens: a socket file left by a crashed run is stale.
  QLocalServer::removeServer(QString::fromStdString(socketPath_));
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(socketPath_))) {
    if (error) *error = server_->errorString().toStdString();
    // A null server_ stands for not listening, which release() relies on.
    delete server_;
    server_ = nullptr;
    return Outcome::Failed;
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

void SingleInstanceGuard::onConnection() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    auto* buffer = new QByteArray();
    // The socket goes when the peer disconnects, and its buffer goes with it through destroyed,
    // also when the server is deleted and takes its sockets along.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      // One message may arrive in several pieces, so they are collected until the length and then
      // the whole body are there.
      buffer->append(socket->readAll());
      if (buffer->size() < 4) return;
      const auto* p = reinterpret_cast<const unsigned char*>(buffer->constData());
      // Each byte is widened before the shift; a first byte of 128 or more would not fit an int
      // once moved up 24 bits.
      qint64 n = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | qint64(p[3]);
      if (n > kMaxMessage) {
        socket->abort();
        return;
      }
      if (buffer->size() < 4 + n) return;
      nlohmann::json msg = nlohmann::json::parse(buffer->mid(4, n).toStdString(), nullptr, false);
      // The answer goes out before the handler runs, so a slow handler can't use up the sender's
      // five seconds.
      socket->write("1");
      socket->flush();
      socket->disconnectFromServer();
      // Indexing a missing "argv" adds a null, which is no array, so such a message ends here too.
      if (msg.is_discarded() || !msg.is_object() || !msg["argv"].is_array()) return;
      std::vector<std::string> argv;
      for (const auto& a : msg["argv"])
        if (a.is_string()) argv.push_back(a.get<std::string>());
      std::string cwd = msg.value("cwd", std::string());
      if (handler_) handler_(std::move(argv), std::move(cwd));
    });
  }
}

}  // namespace VELMOR::SHELL

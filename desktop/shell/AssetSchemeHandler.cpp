#include "shell/AssetSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "shell/AppOrigin.h"
#include "shell/AssetTable.h"

namespace VELMOR::SHELL {

namespace {

// A reply body that owns the held bytes and reads them in place: a file of many
// megabytes is not copied once more on its way to the page.
class HeldBody : public QBuffer {
 public:
  HeldBody(std::string bytes, QObject* parent) : QBuffer(parent), bytes_(std::move(bytes)) {
    setData(QByteArray::fromRawData(bytes_.data(), static_cast<qsizetype>(bytes_.size())));
    open(QIODevice::ReadOnly);
  }
  ~HeldBody() override { close(); }

 private:
  std::string bytes_;
};

bool isHeldBytesPath(const QString& path) {
  const QString held = QString::fromLatin1(kHeldBytesPath.data(), static_cast<qsizetype>(kHeldBytesPath.size()));
  return path == held || path.startsWith(held + QLatin1Char('/'));
}

}  // namespace

AssetSchemeHandler::AssetSchemeHandler(AssetResolver resolver, HeldBytes& held, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), resolver_(std::move(resolver)), held_(held) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!isAppUrl(url)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Decided on the decoded path, as the table's lookup decodes it: no spelling of the
  // held-bytes address reaches the table (which holds nothing there anyway).
  const QString decoded = url.path(QUrl::FullyDecoded);
  if (isHeldBytesPath(decoded)) {
    serveHeldBytes(job, decoded);
    return;
  }
  const QByteArray method = job->requestMethod();
  if (method != "GET" && method != "HEAD") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The path as it came, still percent-encoded: the resolver decodes it.
  std::optional<AssetReply> found = resolver_ ? resolver_(url.path(QUrl::FullyEncoded).toStdString()) : std::nullopt;
  if (!found) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(
      QByteArray(reinterpret_cast<const char*>(found->body.data()), static_cast<qsizetype>(found->body.size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(found->mimeType), buffer);
}

// The bytes of one file read, once. Only the application's own pages may ask: a page of
// any other origin (a frame, a window it navigated elsewhere) is refused before the token
// is even looked at, so it can neither read a file nor use up the read the page waits for.
// Only GET: a HEAD would use the token up and deliver nothing. Nothing here is logged, as
// the token is all it takes to read the bytes.
void AssetSchemeHandler::serveHeldBytes(QWebEngineUrlRequestJob* job, const QString& path) {
  if (!isAppUrl(job->initiator()) || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const qsizetype prefix = static_cast<qsizetype>(kHeldBytesPath.size()) + 1;
  std::optional<std::string> bytes = path.size() > prefix ? held_.take(path.mid(prefix).toStdString()) : std::nullopt;
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(QByteArrayLiteral("application/octet-stream"), new HeldBody(std::move(*bytes), job));
}

}  // namespace VELMOR::SHELL

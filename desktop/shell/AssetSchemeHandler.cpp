#include "shell/AssetSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "shell/AppOrigin.h"

namespace VELMOR::SHELL {

AssetSchemeHandler::AssetSchemeHandler(AssetResolver resolver, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), resolver_(std::move(resolver)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!isAppUrl(url)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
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

}  // namespace VELMOR::SHELL

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "shell/CatalogAddress.h"
#include "shell/ServiceTls.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

// Score files come nowhere near these; an answer past them is dropped while it arrives.
constexpr qint64 kMaxDownloadBytes = qint64(50) << 20;
constexpr qint64 kMaxJsonBytes = qint64(8) << 20;
constexpr int kMaxRedirects = 5;
constexpr int kTimeoutMs = 60000;
constexpr std::chrono::milliseconds kDropSlack{1000};

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? QString::fromUtf8(v).trimmed().toStdString() : std::string();
}

// One catalog request on its way, over any redirects.
struct Exchange {
  std::shared_ptr<Responder> reply;
  QByteArray method;
  bool json = true;
  bool binary = false;
  qint64 limit = kMaxJsonBytes;
  int redirects = 0;
  bool tooLarge = false;
};

// The catalog's requests go out from here, not from the page: the web view keeps a request's
// Authorization header across a redirect to another host and, asked not to follow, hides where a
// redirect leads. Here each hop is looked at, and the access token goes only to the catalog's own
// origin. The address and token come from the environment and never reach a log.
class CatalogPlugin : public Plugin {
 public:
  const char* name() const override { return "catalog"; }

  bool initialize(Application& app) override {
    app_ = &app;
    net_ = new QNetworkAccessManager(&app);
    net_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    tls_ = serviceTls();
    address_ = catalogAddressFrom(envText("VELMOR_CATALOG_URL"));
    token_ = QByteArray::fromStdString(envText("VELMOR_CATALOG_TOKEN"));
    app.addCommand("catalog:request", RunOn::Deferred, [this](Invocation& inv) -> Json {
      start(inv);
      return nullptr;
    });
    return true;
  }

 private:
  void start(Invocation& inv) {
    if (!address_.valid()) throw CommandError("the online catalog is not available: " + address_.problem);
    auto exchange = std::make_shared<Exchange>();
    exchange->reply = inv.reply;
    const std::string method = inv.stringArg("method");
    if (method != "GET" && method != "POST" && method != "DELETE")
      throw CommandError("invalid args for command catalog:request: method must be GET, POST or DELETE");
    exchange->method = QByteArray::fromStdString(method);
    const std::string path = inv.stringArg("path");
    const QUrl url = catalogUrl(address_, path);
    if (!url.isValid()) throw CommandError("invalid args for command catalog:request: not a catalog path: " + path);
    exchange->binary = inv.boolArg("binary", false);
    exchange->json = !exchange->binary;
    exchange->limit = exchange->binary ? kMaxDownloadBytes : kMaxJsonBytes;
    auto it = inv.args.find("maxBytes");
    if (it != inv.args.end() && !it->is_null()) {
      if (!it->is_number_integer() || it->get<std::int64_t>() < 1)
        throw CommandError("invalid args for command catalog:request: maxBytes must be a positive whole number");
      exchange->limit = std::min<qint64>(exchange->limit, it->get<std::int64_t>());
    }
    send(exchange, url, true);
  }

  void send(const std::shared_ptr<Exchange>& exchange, const QUrl& url, bool withToken) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setSslConfiguration(tls_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (exchange->json) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (withToken && !token_.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token_);
    QNetworkReply* r = net_->sendCustomRequest(request, exchange->method);
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, exchange] {
      const qint64 declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      if (declared > exchange->limit) {
        exchange->tooLarge = true;
        r->abort();
      }
    });
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, exchange](qint64 got, qint64) {
      if (got > exchange->limit) {
        exchange->tooLarge = true;
        r->abort();
      }
    });
    QObject::connect(r, &QNetworkReply::finished, r, [this, r, exchange] {
      r->deleteLater();
      finish(exchange, r);
    });
  }

  void finish(const std::shared_ptr<Exchange>& exchange, QNetworkReply* r) {
    if (exchange->tooLarge) {
      exchange->reply->reject("The download is larger than " + std::to_string(exchange->limit) + " bytes");
      return;
    }
    const QVariant statusValue = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) {
      exchange->reply->reject("catalog request failed: " + r->errorString().toStdString());
      return;
    }
    const int status = statusValue.toInt();
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      if (++exchange->redirects > kMaxRedirects) {
        exchange->reply->reject("catalog request failed: more than " + std::to_string(kMaxRedirects) + " redirects");
        return;
      }
      const RedirectHop hop = redirectHop(address_, r->url(), r->rawHeader("Location"));
      if (!hop.refusal.empty()) {
        exchange->reply->reject("catalog request failed: " + hop.refusal);
        return;
      }
      // As browsers do: a 303, and a 301 or 302 after a POST, go on as GET.
      if (status == 303 || ((status == 301 || status == 302) && exchange->method == "POST")) exchange->method = "GET";
      send(exchange, hop.target, hop.withToken);
      return;
    }
    QByteArray body = r->readAll();
    Json headers = Json::object();
    for (const char* name : {"Content-Disposition", "Content-Type"}) {
      if (r->hasRawHeader(name)) headers[name] = r->rawHeader(name).toStdString();
    }
    Json out{{"status", status}, {"headers", headers}};
    const bool success = status >= 200 && status < 300;
    if (!exchange->binary || !success) {
      out["text"] = QString::fromUtf8(body).toStdString();
      exchange->reply->resolve(std::move(out));
      return;
    }
    const std::size_t length = static_cast<std::size_t>(body.size());
    try {
      out["token"] = app_->heldBytes().hold(body.toStdString());
    } catch (const std::runtime_error& e) {
      exchange->reply->reject(std::string("catalog download failed: ") + e.what());
      return;
    }
    out["length"] = length;
    Application* a = app_;
    QTimer::singleShot(a->heldBytes().limits().lifetime + kDropSlack, a, [a] { a->heldBytes().dropExpired(); });
    exchange->reply->resolve(std::move(out));
  }

  Application* app_ = nullptr;
  QNetworkAccessManager* net_ = nullptr;
  QSslConfiguration tls_;
  CatalogAddress address_;
  QByteArray token_;
};
}  // namespace

std::unique_ptr<Plugin> catalogPlugin() { return std::make_unique<CatalogPlugin>(); }

}  // namespace VELMOR::SHELL

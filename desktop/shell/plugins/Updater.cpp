#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "os/UserPaths.h"
#include "shell/ProgramsPackage.h"
#include "shell/ProgramsUpdate.h"
#include "shell/SemanticVersion.h"
#include "shell/UpdateSignature.h"
#include "shell/ServiceTls.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

constexpr qint64 kMaxFeed = 1 << 20;
constexpr qint64 kMaxPackage = qint64(512) << 20;
constexpr int kTimeoutMs = 60000;
constexpr char kTarget[] = "linux-x86_64";

struct Offer {
  std::string version;
  std::string url;
  std::string signature;
  Json feed;
  QByteArray verified;  // the package, once its signature held
};

// Only HTTPS, for the feed and for the package it names.
bool secureUrl(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

class UpdaterPlugin : public Plugin {
 public:
  const char* name() const override { return "updater"; }

  bool initialize(Application& app) override {
    app_ = &app;
    net_ = new QNetworkAccessManager(&app);
    tls_ = serviceTls();
    app.addCommand("updater:check", RunOn::Deferred, [this](Invocation& inv) -> Json {
      check(inv.reply);
      return nullptr;
    });
    app.addCommand("updater:download", RunOn::Deferred, [this](Invocation& inv) -> Json {
      download(inv, false);
      return nullptr;
    });
    app.addCommand("updater:download_and_install", RunOn::Deferred, [this](Invocation& inv) -> Json {
      download(inv, true);
      return nullptr;
    });
    app.addCommand("updater:install", RunOn::Main, [this](Invocation&) -> Json {
      if (!offer_ || offer_->verified.isEmpty()) throw CommandError("no verified update has been downloaded");
      return install();
    });
    return true;
  }

 private:
  bool configured() const {
    return !app_->context().updaterEndpoints.empty() && !app_->context().updaterPublicKey.empty();
  }

  QNetworkReply* get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setSslConfiguration(tls_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return net_->get(request);
  }

  void check(std::shared_ptr<Responder> reply) {
    if (!configured()) {  // no feed: the updater does nothing
      reply->resolve(nullptr);
      return;
    }
    QUrl url(QString::fromStdString(app_->context().updaterEndpoints.front()));
    if (!secureUrl(url)) {
      reply->reject("the update feed must be an https URL");
      return;
    }
    QNetworkReply* r = get(url);
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [r](qint64 got, qint64) {
      if (got > kMaxFeed) r->abort();
    });
    QObject::connect(r, &QNetworkReply::finished, r, [this, r, reply] {
      r->deleteLater();
      if (r->error() != QNetworkReply::NoError) {
        reply->reject("update check failed: " + r->errorString().toStdString());
        return;
      }
      try {
        reply->resolve(takeFeed(r->readAll()));
      } catch (const std::exception& e) {
        reply->reject(std::string("update check failed: ") + e.what());
      }
    });
  }

  // The feed names a version and, for our platform, a package URL and its signature.
  Json takeFeed(const QByteArray& body) {
    Json feed = Json::parse(body.toStdString(), nullptr, false);
    if (feed.is_discarded() || !feed.is_object() || !feed["version"].is_string())
      throw std::runtime_error("the feed is not valid");
    std::string version = feed["version"].get<std::string>();
    if (!version.empty() && version[0] == 'v') version.erase(0, 1);
    const FeedVersionCheck versionCheck = checkFeedVersion(version, app_->context().version);
    if (versionCheck.verdict == FeedVersionCheck::Verdict::Same) return nullptr;  // up to date: nothing to offer
    if (versionCheck.verdict == FeedVersionCheck::Verdict::Refused) throw std::runtime_error(versionCheck.reason);
    const Json* entry = &feed;
    if (feed.contains("platforms")) {
      if (!feed["platforms"].is_object() || !feed["platforms"].contains(kTarget))
        throw std::runtime_error(std::string("the feed offers nothing for ") + kTarget);
      entry = &feed["platforms"][kTarget];
    }
    if (!entry->is_object() || !(*entry)["url"].is_string() || !(*entry)["signature"].is_string())
      throw std::runtime_error("the feed lacks the package URL or its signature");
    auto offer = std::make_shared<Offer>();
    offer->version = version;
    offer->url = (*entry)["url"].get<std::string>();
    offer->signature = (*entry)["signature"].get<std::string>();
    offer->feed = feed;
    if (!secureUrl(QUrl(QString::fromStdString(offer->url)))) throw std::runtime_error("the package URL must be https");
    offer_ = offer;
    return Json{{"currentVersion", app_->context().version},
                {"version", version},
                {"date", feed.value("pub_date", Json())},
                {"body", feed.value("notes", Json())},
                {"rawJson", feed}};
  }

  void download(Invocation& inv, bool thenInstall) {
    auto reply = inv.reply;
    auto offer = offer_;
    if (!offer) {
      reply->reject("no update has been found");
      return;
    }
    const std::string caller = inv.caller.windowLabel;
    QNetworkReply* r = get(QUrl(QString::fromStdString(offer->url)));
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [this, r, caller](qint64 got, qint64 total) {
      if (got > kMaxPackage) r->abort();
      app_->emitTo(caller, "updater://progress",
                   Json{{"downloaded", got}, {"total", total < 0 ? Json() : Json(total)}});
    });
    QObject::connect(r, &QNetworkReply::finished, r, [this, r, reply, offer, thenInstall] {
      r->deleteLater();
      if (r->error() != QNetworkReply::NoError) {
        reply->reject("update download failed: " + r->errorString().toStdString());
        return;
      }
      QByteArray bytes = r->readAll();
      // The exact bytes received are checked before anything else touches them.
      SignatureCheck check =
          verifyMinisign(app_->context().updaterPublicKey, offer->signature,
                         std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                       static_cast<std::size_t>(bytes.size())));
      if (!check.valid) {
        reply->reject("update signature verification failed: " + check.error);
        return;
      }
      // The signature says which release the bytes are; the feed only says which it offers. An
      // old package signed in its day and offered as the new one is refused here.
      if (auto why = signedVersionRefusal(check.trustedComment, offer->version)) {
        reply->reject("update refused: " + *why);
        return;
      }
      offer->verified = std::move(bytes);
      if (!thenInstall) {
        reply->resolve(nullptr);
        return;
      }
      try {
        reply->resolve(install());
      } catch (const std::exception& e) {
        reply->reject(e.what());
      }
    });
  }

  // Keeps the verified package in the user's data folder, private to the user, and unpacks it
  // beside the programs' folder, ready for the relaunch to put in place (ProgramsUpdate.h).
  Json install() {
    namespace fs = std::filesystem;
    const std::string dir = OS::joinPath(OS::joinPath(app_->paths().appLocalData, "updates"), offer_->version);
    if (!OS::makeDirectories(dir)) throw CommandError("cannot create " + dir);
    const std::string path =
        OS::joinPath(dir, fs::path(QUrl(QString::fromStdString(offer_->url)).path().toStdString()).filename().string());
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly) || f.write(offer_->verified) != offer_->verified.size() || !f.commit())
      throw CommandError("cannot write the update package " + path + ": " + f.errorString().toStdString());
    ::chmod(path.c_str(), 0600);
    stage(path);
    return Json{{"version", offer_->version}, {"path", path}};
  }

  void stage(const std::string& package) {
    namespace fs = std::filesystem;
    const fs::path programs =
        fs::path(QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath().toStdString());
    if (programs.empty() || !programs.has_parent_path()) throw CommandError("cannot tell the programs' folder");
    // Beside the programs' folder, on its file system, so that the two can be exchanged in one step.
    const fs::path staged =
        programs.parent_path() / ("." + programs.filename().string() + ".update-" + offer_->version);
    dropStagedUpdate();  // an update installed earlier in this run
    std::error_code ec;
    fs::remove_all(staged, ec);
    if (::mkdir(staged.c_str(), 0700) != 0)
      throw CommandError("cannot unpack the update beside " + programs.string() + ": " + std::strerror(errno));
    auto refuse = [&](const std::string& why) {
      fs::remove_all(staged, ec);
      return CommandError("the update package cannot be installed: " + why);
    };
    if (auto error = unpackProgramsPackage(package, staged.string())) throw refuse(*error);
    if (auto error = programsFolderProblem(staged.string())) throw refuse(*error);
    struct stat st {};
    if (::stat(programs.c_str(), &st) == 0) ::chmod(staged.c_str(), st.st_mode & 0755);
    ProgramsUpdate update;
    update.programs = programs.string();
    update.staged = staged.string();
    update.version = offer_->version;
    update.outcomeFile = OS::joinPath(app_->paths().appLog, kUpdateOutcomeFile);
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) update.args.push_back(args[i].toStdString());
    stageUpdate(std::move(update));
  }

  Application* app_ = nullptr;
  QNetworkAccessManager* net_ = nullptr;
  QSslConfiguration tls_;
  std::shared_ptr<Offer> offer_;
};
}  // namespace

std::unique_ptr<Plugin> updaterPlugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace VELMOR::SHELL

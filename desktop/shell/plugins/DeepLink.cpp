#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

#include "os/SafeFile.h"
#include "os/UserPaths.h"
#include "shell/LaunchLinks.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

QString desktopQuote(const QString& arg) {
  QString out = arg;
  out.replace('\\', "\\\\").replace('"', "\\\"").replace('`', "\\`").replace('$', "\\$");
  out.replace('%', "%%");
  return '"' + out + '"';
}

std::string xdgDir(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  return v && *v == '/' ? v : fallback;
}
// The score types, defined for the desktop's MIME database in <data>/mime/packages, which
// update-mime-database compiles (started only when the package changed, and not waited for).
std::optional<std::string> registerScoreTypes(const std::string& dataHome, const std::string& identifier) {
  const std::string mimeDir = OS::joinPath(dataHome, "mime");
  const std::string packages = OS::joinPath(mimeDir, "packages");
  if (!OS::makeDirectories(packages)) return "cannot create " + packages;
  const std::string path = OS::joinPath(packages, identifier + ".xml");
  const std::string text = scoreTypesMimePackage();
  std::string existing;
  struct stat st {};
  const bool same = ::lstat(path.c_str(), &st) == 0 && !OS::readRegularFile(path, &existing) && existing == text;
  const bool compiled = ::stat(OS::joinPath(mimeDir, "mime.cache").c_str(), &st) == 0;
  if (same && compiled) return std::nullopt;
  if (!same) {
    if (auto e = OS::writeFileSafely(path, text)) return e;
  }
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
  if (!tool.isEmpty()) QProcess::startDetached(tool, {QString::fromStdString(mimeDir)});
  return std::nullopt;
}
}  // namespace

bool DeepLinkPlugin::initialize(Application& app) {
  app_ = &app;
  std::vector<std::string> argv;
  for (const QString& s : QCoreApplication::arguments()) argv.push_back(s.toStdString());
  current_ = launchLinks(argv, QDir::currentPath().toStdString(), app.context().deepLinkSchemes);
  app.addCommand("deep_link:get_current", RunOn::Main, [this](Invocation&) -> Json {
    if (current_.empty()) return nullptr;
    return current_;
  });
  return true;
}

void DeepLinkPlugin::handleArgs(const std::vector<std::string>& argv, const std::string& cwd) {
  if (!app_) return;
  std::vector<std::string> links = launchLinks(argv, cwd, app_->context().deepLinkSchemes);
  if (links.empty()) return;
  current_ = std::move(links);
  app_->emitAll("deep-link://new-url", current_);
}

std::vector<std::string> DeepLinkPlugin::current() const { return current_; }

bool DeepLinkPlugin::registerAll(std::string* error) {
  if (!app_) return false;
  const std::string home = app_->paths().home;
  const std::string dataHome = xdgDir("XDG_DATA_HOME", OS::joinPath(home, ".local/share"));
  const std::string configHome = xdgDir("XDG_CONFIG_HOME", OS::joinPath(home, ".config"));
  const std::string appsDir = OS::joinPath(dataHome, "applications");
  if (!OS::makeDirectories(appsDir) || !OS::makeDirectories(configHome)) {
    if (error) *error = "cannot create " + appsDir;
    return false;
  }
  const QString desktopName = QString::fromStdString(app_->context().identifier) + QStringLiteral("-handler.desktop");
  QString mime;
  for (const auto& s : app_->context().deepLinkSchemes) mime += "x-scheme-handler/" + QString::fromStdString(s) + ";";
  for (const ScoreFileType& t : scoreFileTypes()) mime += QString::fromLatin1(t.mimeType) + ";";

  // Both files are written without following a link at their names (a link there
  // would have us write wherever it points) and, when new, private to the user.
  auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  QString entryText;
  QTextStream out(&entryText);
  out << "[Desktop Entry]\nType=Application\nName=Velmor\nNoDisplay=true\n"
      << "Exec=" << desktopQuote(QCoreApplication::applicationFilePath()) << " %u\n"
      << "MimeType=" << mime << "\n";
  out.flush();
  if (auto e = OS::writeFileSafely(OS::joinPath(appsDir, desktopName.toStdString()), entryText.toStdString()))
    return fail(*e);
  if (auto e = registerScoreTypes(dataHome, app_->context().identifier)) return fail(*e);

  // The default handler of each scheme, in the user's mimeapps.list. A list that
  // exists but cannot be read is left alone rather than replaced by ours.
  const std::string listPath = OS::joinPath(configHome, "mimeapps.list");
  if (auto e = OS::writeTargetProblem(listPath)) return fail(*e);
  QStringList lines;
  struct stat st {};
  if (::lstat(listPath.c_str(), &st) == 0) {
    std::string existing;
    if (auto e = OS::readRegularFile(listPath, &existing)) return fail(*e);
    lines = QString::fromStdString(existing).split('\n');
  }
  for (const auto& s : app_->context().deepLinkSchemes) {
    const QString key = "x-scheme-handler/" + QString::fromStdString(s);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(key + "="); }),
                lines.end());
    int section = lines.indexOf(QStringLiteral("[Default Applications]"));
    if (section < 0) {
      if (!lines.isEmpty() && !lines.last().isEmpty()) lines << QString();
      lines << QStringLiteral("[Default Applications]");
      section = static_cast<int>(lines.size()) - 1;
    }
    lines.insert(section + 1, key + "=" + desktopName);
  }
  QString text = lines.join('\n');
  if (!text.endsWith('\n')) text += '\n';
  if (auto e = OS::writeFileSafely(listPath, text.toStdString())) return fail(*e);
  return true;
}

std::unique_ptr<DeepLinkPlugin> deepLinkPlugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace VELMOR::SHELL

#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

#include "os/SafeFile.h"
#include "os/UserPaths.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {
constexpr std::size_t kMaxUrl = 8192;

// A deep link comes from outside the program: only a well-formed URL of one of our
// schemes, without control characters, of bounded length, is taken.
bool acceptable(const std::string& text, const std::vector<std::string>& schemes) {
  if (text.empty() || text.size() > kMaxUrl) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) return false;
  std::string scheme = url.scheme().toLower().toStdString();
  for (const auto& s : schemes)
    if (s == scheme) return true;
  return false;
}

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
}  // namespace

bool DeepLinkPlugin::initialize(Application& app) {
  app_ = &app;
  std::vector<std::string> argv;
  for (const QString& s : QCoreApplication::arguments()) argv.push_back(s.toStdString());
  if (argv.size() == 2 && acceptable(argv[1], app.context().deepLinkSchemes)) current_ = {argv[1]};
  app.addCommand("deep_link:get_current", RunOn::Main, [this](Invocation&) -> Json {
    if (current_.empty()) return nullptr;
    return current_;
  });
  return true;
}

void DeepLinkPlugin::handleArgs(const std::vector<std::string>& argv) {
  if (!app_ || argv.size() != 2 || !acceptable(argv[1], app_->context().deepLinkSchemes)) return;
  current_ = {argv[1]};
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

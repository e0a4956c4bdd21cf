/*
 * Accepts deep-link URLs given on the command line and registers this program as the desktop's
 * handler for their schemes. initialize has to run first, because it stores app_, which handleArgs
 * and registerAll test before doing anything; it also takes a link from the process's own
 * arguments. handleArgs takes one from an argument list passed in later and announces it with an
 * event. Both replace current_, so readers see the last accepted link. registerAll stands apart
 * from that flow: it writes a desktop entry and then names that entry in mimeapps.list.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>

#include "os/UserPaths.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {
constexpr std::size_t kMaxUrl = 8192;

// A deep link comes from outside the program: only a well-formed URL of one of our
// schemes, without control characters, of bounded length, is taken.
bool acceptable(const std::string& text, const std::vector<std::string>& schemes) {
  if (text.empty() || text.size() > kMaxUrl) return false;
  // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall
  // under the 0x20 test.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) return false;
  std::string scheme = url.scheme().toLower().toStdString();
  for (const auto& s : schemes)
    if (s == scheme) return true;
  return false;
}

// Quotes one argument for an Exec line. The backslash is replaced first, otherwise the backslashes
// added for the other characters would be doubled too. A percent sign is doubled because Exec uses
// it for field codes: /opt/a$b%c becomes "/opt/a\$b%%c".
QString desktopQuote(const QString& arg) {
  QString out = arg;
  out.replace('\\', "\\\\").replace('"', "\\\"").replace('`', "\\`").replace('$', "\\$");
  out.replace('%', "%%");
  return '"' + out + '"';
}

// Takes the variable only when it holds an absolute path; unset, empty and relative values give
// the fallback.
std::string xdgDir(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  return v && *v == '/' ? v : fallback;
}
}  // namespace

bool DeepLinkPlugin::initialize(Application& app) {
  app_ = &app;
  std::vector<std::string> argv;
  for (const QString& s : QCoreApplication::arguments()) argv.push_back(s.toStdString());
  // The link must be the sole argument after the program name. No event is emitted here; a
  // start-up link is fetched through the command below, which answers null while there is none.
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

  QSaveFile entry(QString::fromStdString(OS::joinPath(appsDir, desktopName.toStdString())));
  if (!entry.open(QIODevice::WriteOnly)) {
    if (error) *error = entry.errorString().toStdString();
    return false;
  }
  QTextStream out(&entry);
  out << "[Desktop Entry]\nType=Application\nName=Velmor\nNoDisplay=true\n"
      << "Exec=" << desktopQuote(QCoreApplication::applicationFilePath()) << " %u\n"
      << "MimeType=" << mime << "\n";
  // The stream buffers its text, so it must reach the QSaveFile before commit puts the finished
  // file in place.
  out.flush();
  if (!entry.commit()) {
    if (error) *error = entry.errorString().toStdString();
    return false;
  }

  // The default handler of each scheme, in the user's mimeapps.list.
  const QString listPath = QString::fromStdString(OS::joinPath(configHome, "mimeapps.list"));
  QStringList lines;
  {
    QFile in(listPath);
    if (in.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(in.readAll()).split('\n');
  }
  // For each scheme, old lines for its key are dropped before the new one is added, so repeated
  // registration does not pile up duplicates. The section is looked up after the removal because
  // that can shift the indexes. With no file, the header lands at index 0 and the entry at index
  // 1.
  for (const auto& s : app_->context().deepLinkSchemes) {
    const QString key = "x-scheme-handler/" + QString::fromStdString(s);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(key + "="); }), lines.end());
    int section = lines.indexOf(QStringLiteral("[Default Applications]"));
    if (section < 0) {
      // Text ending in a line feed splits into a list with an empty last item, which already
      // serves as the blank line before the new header.
      if (!lines.isEmpty() && !lines.last().isEmpty()) lines << QString();
      lines << QStringLiteral("[Default Applications]");
      section = static_cast<int>(lines.size()) - 1;
    }
    lines.insert(section + 1, key + "=" + desktopName);
  }
  QSaveFile list(listPath);
  if (!list.open(QIODevice::WriteOnly)) {
    if (error) *error = list.errorString().toStdString();
    return false;
  }
  QString text = lines.join('\n');
  if (!text.endsWith('\n')) text += '\n';
  list.write(text.toUtf8());
  if (!list.commit()) {
    if (error) *error = list.errorString().toStdString();
    return false;
  }
  return true;
}

std::unique_ptr<DeepLinkPlugin> deepLinkPlugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace VELMOR::SHELL

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

// Milliseconds the file manager gets to answer before the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 3000;

// Asks the desktop's file manager over the session bus to open the folder with the item
// selected. False when no file manager answers there.
bool showItemInFileManager(const QString& absolutePath) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                                     QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(absolutePath).toString()} << QString();
  QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

class OpenerPlugin : public Plugin {
 public:
  const char* name() const override { return "opener"; }
  bool initialize(Application& app) override {
    app.addCommand("opener:open_url", RunOn::Main, [](Invocation& inv) -> Json {
      std::string url = inv.stringArg("url");
      if (!inv.scope || !inv.scope->isUrlAllowed(url)) throw CommandError("Not allowed to open url " + url);
      QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
      if (!parsed.isValid()) throw CommandError("Not allowed to open url " + url);
      if (!QDesktopServices::openUrl(parsed)) throw CommandError("Failed to open url " + url);
      return nullptr;
    });
    app.addCommand("opener:reveal_item_in_dir", RunOn::Main, [](Invocation& inv) -> Json {
      QFileInfo info(QString::fromStdString(inv.stringArg("path")));
      if (!info.isAbsolute() || !info.exists()) throw CommandError("path not found: " + inv.stringArg("path"));
      // The file manager shows the item selected in its folder; without one on the session bus,
      // the folder is opened. The path goes as an argument, never through a shell.
      if (showItemInFileManager(info.absoluteFilePath())) return nullptr;
      if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath())))
        throw CommandError("Failed to reveal " + info.absoluteFilePath().toStdString());
      return nullptr;
    });
    return true;
  }
};
}  // namespace

std::unique_ptr<Plugin> openerPlugin() { return std::make_unique<OpenerPlugin>(); }

// Opening a path with the desktop's default application (no page command: the
// application itself uses it, for example for a written PDF). Never through a shell.
bool openPathWithDefaultApp(const std::string& path, std::string* error) {
  QFileInfo info(QString::fromStdString(path));
  if (!info.exists()) {
    if (error) *error = "no such file: " + path;
    return false;
  }
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) return true;
  if (error) *error = "no application opens " + path;
  return false;
}

Plugin* findPlugin(Application& app, const std::string& name) { return app.plugin(name); }

}  // namespace VELMOR::SHELL

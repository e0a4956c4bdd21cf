#include "shell/Bridge.h"

#include <QPointer>
#include <QWebEnginePage>

#include "shell/AppOrigin.h"
#include "shell/Application.h"
#include "shell/JsonText.h"

namespace VELMOR::SHELL {

Bridge::Bridge(Application& app, WebWindow& window) : QObject(&window), app_(app), window_(window) {}

QString Bridge::label() const { return QString::fromStdString(window_.label()); }

void Bridge::invoke(const QString& command, const QString& argsJson, int callId) {
  // The channel is only installed for the application's own pages; this check
  // covers a page that navigated away while a message was in flight.
  if (!window_.page() || !isAppUrl(window_.page()->url())) return;

  // The answer belongs to the document that asked: one that comes when the page has moved on
  // to another document is dropped, as that document's calls have numbers of their own.
  QPointer<Bridge> self(this);
  Application* app = &app_;
  const unsigned long document = window_.document();
  // The answer is written out as text on the thread that settles it (a worker's, for the file
  // reads), so the main thread only hands it on.
  auto reply = std::make_shared<Responder>([self, app, callId, document](bool ok, Json value) {
    QString text = QString::fromStdString(dumpJson(value));
    app->postToMain([self, callId, document, ok, text = std::move(text)] {
      if (self && self->window_.document() == document) emit self->settled(callId, ok, text);
    });
  });

  Invocation inv;
  inv.command = command.toStdString();
  inv.caller.windowLabel = window_.label();
  inv.caller.webviewLabel = window_.label();
  inv.caller.local = true;
  inv.reply = reply;
  if (!argsJson.isEmpty()) {
    Json args = Json::parse(argsJson.toStdString(), nullptr, false);
    // An array as the whole argument stands for a raw payload: a desktop command
    // (a name without ':') decides what it makes of it; framework commands read an object.
    const bool framework = inv.command.find(':') != std::string::npos;
    if (args.is_discarded() || !(args.is_object() || (args.is_array() && !framework))) {
      reply->reject("invalid args for command " + inv.command + ": not a JSON object");
      return;
    }
    inv.args = std::move(args);
  }
  app_.dispatch(std::move(inv));
}

}  // namespace VELMOR::SHELL

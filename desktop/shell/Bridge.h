#pragma once

#include <QObject>
#include <QString>

namespace VELMOR::SHELL {

class Application;
class WebWindow;

// The object a page of one window reaches over the web channel. It carries the
// window's label, so every call is attributed to the window it came from.
class Bridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label READ label CONSTANT)
 public:
  Bridge(Application& app, WebWindow& window);
  QString label() const;

  // The page's command call; the answer comes back as settled(callId, ...).
  Q_INVOKABLE void invoke(const QString& command, const QString& argsJson, int callId);

 signals:
  void settled(int callId, bool ok, const QString& valueJson);
  // `source`: the label of the sending window, empty for an event of the desktop itself.
  void event(const QString& name, const QString& payloadJson, const QString& source);

 private:
  Application& app_;
  WebWindow& window_;
};

}  // namespace VELMOR::SHELL

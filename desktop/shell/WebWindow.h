#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <set>
#include <vector>
#include <string>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineNewWindowRequest;
class QWebChannel;
class QTimer;

namespace VELMOR::SHELL {

class Application;
class Bridge;
class WebWindow;

// What is known of a page's window.open when it is answered (the requested address
// is not: the opened window loads it, or the page writes into a blank one).
struct NewWindowRequest {};
// Answers a page's window.open: a window to become the opened one, or nullptr to deny.
using NewWindowHandler = std::function<WebWindow*(const NewWindowRequest&)>;

struct WindowOptions {
  std::string label;
  // An application page ("index.html", "/tuner", "floating?x=1") or an external URL ("about:blank").
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> x, y;
  std::optional<QSize> minSize, maxSize;
  bool resizable = true;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool center = false;
  bool alwaysOnTop = false;
  bool focus = true;
  // Closing this window ends the application; the other windows close with it.
  bool endsApplication = false;
  NewWindowHandler onNewWindow;
};

// Whether a page of `securityOrigin` gets `feature`: audio capture (the tuner's microphone) for
// the application's own pages only; every other feature, and every other origin, is refused.
bool grantsFeature(const QUrl& securityOrigin, int feature);

// Whether a page's window.open of `url` is answered with a window of our own: the tuner's page
// ("/tuner" of the application, the tuner window's stand-in when it cannot be made).
bool opensTunerPage(const QUrl& url);

// One top-level window holding one web view. The window and the web view share
// the label.
class WebWindow : public QObject {
  Q_OBJECT
 public:
  WebWindow(Application& app, const WindowOptions& options);
  ~WebWindow() override;

  const std::string& label() const { return label_; }
  bool endsApplication() const { return endsApplication_; }
  QWebEngineView* view() const { return view_; }
  QWebEnginePage* page() const;
  QWidget* widget() const;

  void show();
  void hide();
  void close();
  void center();
  void focus();
  void unminimize();
  void maximize();
  void unmaximize();
  bool isMaximized() const;
  void setTitle(const QString& title);
  void setLogicalSize(int width, int height);
  void setMinSize(std::optional<QSize> size);
  void setMaxSize(std::optional<QSize> size);
  void setResizable(bool resizable);
  bool resizable() const { return resizable_; }
  void setDecorations(bool decorations);
  bool decorations() const { return decorations_; }
  void setAlwaysOnTop(bool onTop);
  void setNewWindowHandler(NewWindowHandler handler) { onNewWindow_ = std::move(handler); }

  // The page's current document, counted up whenever the main frame sets out for a new one. A
  // reload keeps the web channel, so an answer owed to a document that is gone would otherwise
  // reach the one after it, which numbers its calls afresh.
  unsigned long document() const { return document_; }

  // Events by name: delivered to the page only for names its current document listens to.
  void listen(const std::string& event);
  void unlisten(const std::string& event);
  void deliverEvent(const std::string& event, const std::string& payloadJson, const std::string& source = {});
  // Whether the page's current document listens to `event`.
  bool listens(const std::string& event) const { return listened_.count(event) != 0; }
  // How far the window is from where Qt last heard it was: a window manager that moves a
  // window by its title bar may say so only when the move ends. Zero when they agree.
  QPoint pendingMove() const;

 signals:
  void closed(const QString& label);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyFlags();
  void newDocument();
  // The window a page's window.open of the tuner page opens in: the one shown already, or a new one.
  WebWindow* openTunerStandIn(const QUrl& url);
  // Local files dragged over the window go to its page as "velmor://drag-drop"
  // events; true when the event was such a drag and is handled.
  bool handleFileDrag(QObject* watched, QEvent* event);
  void watchDrags(QObject* object);

  Application& app_;
  std::string label_;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  Bridge* bridge_ = nullptr;
  NewWindowHandler onNewWindow_;
  unsigned long document_ = 0;
  std::multiset<std::string> listened_;
  bool resizable_ = true;
  bool decorations_ = true;
  bool alwaysOnTop_ = false;
  bool closing_ = false;
  bool endsApplication_ = false;
  std::optional<QSize> minSize_, maxSize_;
  QSize logicalSize_;
  std::optional<QSize> sizeWhileMaximized_;
  // While the page listens to moves: the window's place as the X server has it, polled.
  void probeMove();
  QPoint shiftFrom(int x, int y) const;
  QTimer* moveProbe_ = nullptr;
  std::optional<QPoint> lastScreenOrigin_;
  std::vector<std::string> dragPaths_;  // the local files of the drag over the window
  QPoint dragPosition_;
};

}  // namespace VELMOR::SHELL

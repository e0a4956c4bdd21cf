#include "shell/WebWindow.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWindow>

#include "os/PrimaryButton.h"
#include "shell/AppOrigin.h"
#include "shell/Application.h"
#include "shell/Bridge.h"
#include "shell/JsonText.h"

namespace VELMOR::SHELL {

QUrl pageUrl(const std::string& page) {
  QUrl given(QString::fromStdString(page));
  if (given.isValid() && !given.scheme().isEmpty()) return given;
  std::string path = page;
  if (path.empty() || path[0] != '/') path = "/" + path;
  return QUrl(QString("%1://%2%3").arg(kAppScheme, kAppHost, QString::fromStdString(path)));
}

bool grantsFeature(const QUrl& securityOrigin, int feature) {
  return feature == QWebEnginePage::MediaAudioCapture && isAppUrl(securityOrigin);
}

bool opensTunerPage(const QUrl& url) {
  return isAppUrl(url) && (url.path() == QLatin1String("/tuner") || url.path().startsWith(QLatin1String("/tuner/")));
}

namespace {

constexpr char kTunerFallbackLabel[] = "velmor-tuner";

// Installs the web channel only while the main frame shows the application's own
// content, so a page of any other origin never gets the bridge.
class AppPage : public QWebEnginePage {
 public:
  AppPage(QWebEngineProfile* profile, QWebChannel* channel, QObject* parent)
      : QWebEnginePage(profile, parent), channel_(channel) {}

  // Answers a page's window.open with the page to open it in; the address is known by then.
  std::function<QWebEnginePage*(const QUrl&)> onNewWindow;
  // The main frame is on its way to a new document: the first page, a reload, a new address (a
  // link to a place in the same document is no such navigation).
  std::function<void()> onNewDocument;

 protected:
  // No page here: that is what makes the web view ask through newWindowRequested, which
  // carries the address asked for.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (isMainFrame) {
      bool app = isAppUrl(url);
      if (app && webChannel() != channel_) setWebChannel(channel_);
      if (!app && webChannel()) setWebChannel(nullptr);
    }
    const bool accepted = QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    if (accepted && isMainFrame && onNewDocument) onNewDocument();
    return accepted;
  }

 private:
  QWebChannel* channel_;
};

QString jsString(const std::string& s) { return qJson(Json(s)); }

const std::string kDragDropEvent = "velmor://drag-drop";
constexpr const char* kMovedEvent = "velmor://moved";

// The absolute paths of a drag that carries local files only; empty for any other
// drag (text, links, a mix), which the page handles as a browser drag.
std::vector<std::string> localFilePaths(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return {};
    paths.push_back(QDir::cleanPath(path).toStdString());
  }
  return paths;
}

}  // namespace

WebWindow::WebWindow(Application& app, const WindowOptions& options)
    : QObject(&app), app_(app), label_(options.label), onNewWindow_(options.onNewWindow) {
  view_ = new QWebEngineView();
  view_->setAttribute(Qt::WA_DeleteOnClose, false);
  channel_ = new QWebChannel(this);
  bridge_ = new Bridge(app, *this);
  channel_->registerObject(QStringLiteral("bridge"), bridge_);
  auto* page = new AppPage(app.profile(), channel_, view_);
  view_->setPage(page);

  // The window's label as page metadata, readable synchronously by the first script.
  QWebEngineScript meta;
  meta.setName(QStringLiteral("velmor-metadata"));
  meta.setInjectionPoint(QWebEngineScript::DocumentCreation);
  meta.setWorldId(QWebEngineScript::MainWorld);
  meta.setRunsOnSubFrames(false);
  const Context& ctx = app.context();
  const Json services{{"appServer", ctx.appServer},
                      {"website", ctx.website},
                      {"analytics", ctx.analytics},
                      {"analyticsSiteId", ctx.analyticsSiteId},
                      {"analyticsHostName", ctx.analyticsHostName}};
  meta.setSourceCode(
      QStringLiteral("if (location.protocol === '%1:') { Object.defineProperty(window, '__VELMOR_METADATA__', "
                     "{ value: Object.freeze({ currentWindow: Object.freeze({ label: %2 }), "
                     "currentWebview: Object.freeze({ label: %2 }), services: Object.freeze(%3) }), "
                     "writable: false, configurable: false }); }")
          .arg(kAppScheme, jsString(label_), qJson(services)));
  page->scripts().insert(meta);

  // Every window.open is answered with a page, as a new-window request that nobody takes
  // would leave the opening page blocked in window.open. The tuner page (its stand-in window,
  // when the page could not make the one labelled "tuner") gets a window of ours on it,
  // whoever else answers this window's opens; other addresses go to the window's handler.
  page->onNewWindow = [this](const QUrl& url) -> QWebEnginePage* {
    if (opensTunerPage(url))
      if (WebWindow* tuner = openTunerStandIn(url)) return tuner->page();
    if (!onNewWindow_) return nullptr;
    WebWindow* opened = onNewWindow_(NewWindowRequest{});
    return opened ? opened->page() : nullptr;
  };
  connect(page, &QWebEnginePage::newWindowRequested, page, [page](QWebEngineNewWindowRequest& request) {
    if (QWebEnginePage* target = page->onNewWindow(request.requestedUrl())) {
      request.openIn(target);
      return;
    }
    // Denied: the opener gets a page that is gone at once, so the opened window is closed.
    auto* sink = new QWebEnginePage(page->profile(), page);
    request.openIn(sink);
    QTimer::singleShot(500, sink, &QObject::deleteLater);
  });
  // Microphone for the application's own pages; a refusal reaches the page as NotAllowedError.
  connect(page, &QWebEnginePage::featurePermissionRequested, page,
          [page](const QUrl& origin, QWebEnginePage::Feature feature) {
            page->setFeaturePermission(origin, feature,
                                       grantsFeature(origin, feature) ? QWebEnginePage::PermissionGrantedByUser
                                                                      : QWebEnginePage::PermissionDeniedByUser);
          });
  page->onNewDocument = [this] { newDocument(); };
  connect(page, &QWebEnginePage::windowCloseRequested, this, [this] { close(); });
  connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& t) {
    if (!t.isEmpty()) view_->setWindowTitle(t);
  });

  view_->setWindowTitle(QString::fromStdString(options.title));
  if (!app.context().windowIcon.isNull()) view_->setWindowIcon(app.context().windowIcon);
  decorations_ = options.decorations;
  alwaysOnTop_ = options.alwaysOnTop;
  endsApplication_ = options.endsApplication;
  applyFlags();
  if (options.transparent) {
    view_->setAttribute(Qt::WA_TranslucentBackground);
    page->setBackgroundColor(Qt::transparent);
  }
  minSize_ = options.minSize;
  maxSize_ = options.maxSize;
  resizable_ = options.resizable;
  setLogicalSize(options.width, options.height);
  if (options.x && options.y) view_->move(*options.x, *options.y);
  if (options.center) center();
  watchDrags(view_);
  page->load(pageUrl(options.url));
  if (options.visible) show();
}

WebWindow* WebWindow::openTunerStandIn(const QUrl& url) {
  if (WebWindow* existing = app_.window(kTunerFallbackLabel)) {
    existing->show();
    existing->focus();
    return existing;
  }
  WindowOptions options;
  options.label = kTunerFallbackLabel;
  options.url = url.toString().toStdString();
  options.title = "Tuner";
  options.width = 504;
  options.height = 702;
  options.minSize = QSize(360, 420);
  std::string error;
  return app_.createWindow(options, &error);
}

WebWindow::~WebWindow() {
  if (view_) {
    view_->removeEventFilter(this);
    delete view_;
  }
}

QWebEnginePage* WebWindow::page() const { return view_ ? view_->page() : nullptr; }
QWidget* WebWindow::widget() const { return view_; }

void WebWindow::applyFlags() {
  Qt::WindowFlags flags = Qt::Window;
  if (!decorations_) flags |= Qt::FramelessWindowHint;
  if (alwaysOnTop_) flags |= Qt::WindowStaysOnTopHint;
  bool visible = view_->isVisible();
  view_->setWindowFlags(flags);
  if (visible) view_->show();  // changing the flags hides a shown window
}

void WebWindow::show() {
  view_->show();
  view_->raise();
}
void WebWindow::hide() { view_->hide(); }
void WebWindow::focus() {
  view_->activateWindow();
  if (view_->windowHandle()) view_->windowHandle()->requestActivate();
  view_->setFocus();
}
void WebWindow::unminimize() {
  if (view_->isMinimized()) view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
}
void WebWindow::maximize() { view_->showMaximized(); }
void WebWindow::unmaximize() {
  if (!view_->isMaximized()) return;
  view_->showNormal();
  if (sizeWhileMaximized_) {
    view_->resize(*sizeWhileMaximized_);
    sizeWhileMaximized_.reset();
  }
}
bool WebWindow::isMaximized() const { return view_->isMaximized(); }
void WebWindow::setTitle(const QString& title) { view_->setWindowTitle(title); }

void WebWindow::center() {
  QScreen* screen = view_->screen() ? view_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  QRect frame = view_->frameGeometry();
  view_->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void WebWindow::setLogicalSize(int width, int height) {
  logicalSize_ = QSize(std::max(1, width), std::max(1, height));
  if (!resizable_) {
    view_->setFixedSize(logicalSize_);
    return;
  }
  view_->setMinimumSize(minSize_.value_or(QSize(0, 0)));
  view_->setMaximumSize(maxSize_.value_or(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
  // A resize would drop the maximised state; a maximised window keeps it and takes the size
  // as its normal one when it is restored.
  if (view_->isMaximized()) {
    sizeWhileMaximized_ = logicalSize_;
    return;
  }
  view_->resize(logicalSize_);
}

void WebWindow::setMinSize(std::optional<QSize> size) {
  minSize_ = size;
  if (resizable_) view_->setMinimumSize(size.value_or(QSize(0, 0)));
}
void WebWindow::setMaxSize(std::optional<QSize> size) {
  maxSize_ = size;
  if (resizable_) view_->setMaximumSize(size.value_or(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
}
void WebWindow::setResizable(bool resizable) {
  resizable_ = resizable;
  setLogicalSize(view_->width(), view_->height());
}
void WebWindow::setDecorations(bool decorations) {
  decorations_ = decorations;
  applyFlags();
}
void WebWindow::setAlwaysOnTop(bool onTop) {
  alwaysOnTop_ = onTop;
  applyFlags();
}

void WebWindow::close() {
  if (closing_) return;
  closing_ = true;
  view_->hide();
  app_.windowClosed(label_);
  emit closed(QString::fromStdString(label_));
  deleteLater();
}

namespace {
constexpr int kMoveProbeMs = 40;
}  // namespace

void WebWindow::newDocument() {
  // The events a document listened to end with it: the next one listens for itself. What was
  // listened to before the window had a document is for its first one.
  if (document_++ == 0) return;
  listened_.clear();
  if (moveProbe_) {
    moveProbe_->deleteLater();
    moveProbe_ = nullptr;
    lastScreenOrigin_.reset();
  }
}

void WebWindow::listen(const std::string& event) {
  listened_.insert(event);
  if (event == kMovedEvent && !moveProbe_ && QGuiApplication::platformName() == QLatin1String("xcb")) {
    moveProbe_ = new QTimer(this);
    connect(moveProbe_, &QTimer::timeout, this, &WebWindow::probeMove);
    moveProbe_->start(kMoveProbeMs);
  }
}

void WebWindow::unlisten(const std::string& event) {
  auto it = listened_.find(event);
  if (it != listened_.end()) listened_.erase(it);
  if (event == kMovedEvent && moveProbe_ && !listened_.count(kMovedEvent)) {
    moveProbe_->deleteLater();
    moveProbe_ = nullptr;
    lastScreenOrigin_.reset();
  }
}

// A title-bar drag under some X window managers reaches Qt as one move at its end; the page
// follows a drag by its moves, so they are taken from the server while it goes on.
QPoint WebWindow::pendingMove() const {
  if (!moveProbe_ || closing_ || !view_->isVisible()) return {};
  int x = 0, y = 0;
  if (!OS::windowScreenOrigin(static_cast<unsigned long>(view_->winId()), x, y)) return {};
  return shiftFrom(x, y);
}

// How far the server's place of the window (physical pixels) is from where Qt last put it.
QPoint WebWindow::shiftFrom(int x, int y) const {
  const double scale = view_->devicePixelRatioF() > 0 ? view_->devicePixelRatioF() : 1.0;
  return QPoint(qRound(x / scale), qRound(y / scale)) - view_->geometry().topLeft();
}

void WebWindow::probeMove() {
  if (closing_ || !view_->isVisible()) return;
  int x = 0, y = 0;
  if (!OS::windowScreenOrigin(static_cast<unsigned long>(view_->winId()), x, y)) return;
  const QPoint origin(x, y);
  const bool moved = lastScreenOrigin_ && *lastScreenOrigin_ != origin;
  lastScreenOrigin_ = origin;
  const QPoint shift = shiftFrom(x, y);
  if (moved && shift != QPoint()) {
    const QPoint p = view_->pos() + shift;
    deliverEvent(kMovedEvent, dumpJson(Json{{"x", p.x()}, {"y", p.y()}}));
  }
}

void WebWindow::deliverEvent(const std::string& event, const std::string& payloadJson, const std::string& source) {
  if (closing_ || !listened_.count(event)) return;
  if (!page() || !isAppUrl(page()->url())) return;
  emit bridge_->event(QString::fromStdString(event), QString::fromStdString(payloadJson),
                      QString::fromStdString(source));
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::Close:
        if (!closing_ && listened_.count("velmor://close-requested")) {
          // The page decides: it destroys the window itself unless it keeps it.
          event->ignore();
          deliverEvent("velmor://close-requested", "null");
          return true;
        }
        if (!closing_) close();
        return false;
      case QEvent::Move: {
        QPoint p = view_->pos();
        deliverEvent(kMovedEvent, dumpJson(Json{{"x", p.x()}, {"y", p.y()}}));
        break;
      }
      case QEvent::Resize: {
        QSize s = view_->size();
        deliverEvent("velmor://resized", dumpJson(Json{{"width", s.width()}, {"height", s.height()}}));
        break;
      }
      default: break;
    }
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      if (handleFileDrag(watched, event)) return true;
      break;
    case QEvent::ChildAdded:
      // The web view draws through child widgets of its own, and drags reach those.
      if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType()) watchDrags(child);
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void WebWindow::watchDrags(QObject* object) {
  object->installEventFilter(this);
  for (QObject* child : object->children())
    if (child->isWidgetType()) watchDrags(child);
}

bool WebWindow::handleFileDrag(QObject* watched, QEvent* event) {
  auto position = [&](const QPointF& local) {
    const QWidget* widget = qobject_cast<QWidget*>(watched);
    const QPointF inView = widget && widget != view_ ? QPointF(widget->mapTo(view_, local.toPoint())) : local;
    const double scale = view_->devicePixelRatioF();
    dragPosition_ = QPoint(static_cast<int>(inView.x() * scale), static_cast<int>(inView.y() * scale));
  };
  auto send = [&](const char* type, bool withPaths) {
    Json payload{{"type", type}, {"position", Json{{"x", dragPosition_.x()}, {"y", dragPosition_.y()}}}};
    if (withPaths) payload["paths"] = dragPaths_;
    deliverEvent(kDragDropEvent, dumpJson(payload));
  };
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* e = static_cast<QDragEnterEvent*>(event);
      // A page that does not listen keeps the browser's own handling of file drags.
      dragPaths_ = listened_.count(kDragDropEvent) ? localFilePaths(e->mimeData()) : std::vector<std::string>();
      if (dragPaths_.empty()) return false;
      e->acceptProposedAction();
      position(e->position());
      send("enter", true);
      return true;
    }
    case QEvent::DragMove: {
      if (dragPaths_.empty()) return false;
      auto* e = static_cast<QDragMoveEvent*>(event);
      e->acceptProposedAction();
      position(e->position());
      send("over", true);
      return true;
    }
    case QEvent::DragLeave:
      if (dragPaths_.empty()) return false;
      send("leave", false);
      dragPaths_.clear();
      return true;
    case QEvent::Drop: {
      if (dragPaths_.empty()) return false;
      auto* e = static_cast<QDropEvent*>(event);
      e->acceptProposedAction();
      position(e->position());
      // What the user drops is theirs to open: it joins the files the page may reach.
      for (const std::string& path : dragPaths_) {
        if (QFileInfo(QString::fromStdString(path)).isDir())
          app_.allowPickedFolder(path, true);
        else
          app_.allowPickedFile(path);
      }
      send("drop", true);
      dragPaths_.clear();
      return true;
    }
    default: return false;
  }
}

}  // namespace VELMOR::SHELL

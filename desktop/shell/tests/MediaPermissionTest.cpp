// The microphone is the application's own pages' to ask for: a page of any other origin is
// refused, and the refusal reaches it as the platform's NotAllowedError. A page's window.open of
// the tuner page gets a window of ours; other addresses stay refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/AppOrigin.h"
#include "shell/Application.h"
#include "shell/WebWindow.h"
#include "shell/tests/WebShellTestMain.h"

using namespace VELMOR::SHELL;

namespace {

TEST(MediaPermission, OnlyAudioCaptureForTheApplicationsOwnPages) {
  struct Case {
    const char* origin;
    QWebEnginePage::Feature feature;
    bool granted;
  };
  const Case cases[] = {
      {"velmor-app://localhost/", QWebEnginePage::MediaAudioCapture, true},
      {"velmor-app://localhost/tuner", QWebEnginePage::MediaAudioCapture, true},
      {"velmor-app://localhost/", QWebEnginePage::MediaVideoCapture, false},
      {"velmor-app://localhost/", QWebEnginePage::MediaAudioVideoCapture, false},
      {"velmor-app://localhost/", QWebEnginePage::Geolocation, false},
      {"velmor-app://elsewhere/", QWebEnginePage::MediaAudioCapture, false},
      {"velmor-app://localhost:8080/", QWebEnginePage::MediaAudioCapture, false},
      {"https://localhost/", QWebEnginePage::MediaAudioCapture, false},
      {"file:///tmp/page.html", QWebEnginePage::MediaAudioCapture, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(grantsFeature(QUrl(QString::fromLatin1(c.origin)), c.feature), c.granted)
        << c.origin << " feature " << static_cast<int>(c.feature);
}

TEST(TunerPageOpen, OnlyTheApplicationsTunerPage) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"velmor-app://localhost/tuner", true},
      {"velmor-app://localhost/tuner?x=1", true},
      {"velmor-app://localhost/tuner/", true},
      {"velmor-app://localhost/tuners", false},
      {"velmor-app://localhost/index.html", false},
      {"about:blank", false},
      {"https://localhost/tuner", false},
      {"velmor-app://other/tuner", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opensTunerPage(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
}

// Real pages in a real web view: the microphone asked for from the application's origin and from
// another, and the tuner page opened with window.open. The web view runs with Chromium's fake
// capture device, so a granted request succeeds without a sound card.
class PagePermissions : public ::testing::Test {
 protected:
  // How long a wait for the web view may take: it only guards against a hang, and the first page
  // of a web engine started on a loaded machine can take tens of seconds.
  static constexpr qint64 kWait = 90000;

  void SetUp() override {
    Context c;
    c.productName = "Velmor Test";
    c.identifier = "com.velmor.mediatest";
    c.assets = [](std::string_view) {
      const std::string html = "<!doctype html><html><body></body></html>";
      return std::optional<AssetReply>(
          AssetReply{"index.html", "text/html", std::vector<std::uint8_t>(html.begin(), html.end())});
    };
    c.permissions = &CommandPermissions::builtIn();
    int exitCode = 0;
    app_ = AppBuilder().build(std::move(c), &exitCode);
    ASSERT_TRUE(app_);
    WindowOptions o;
    o.label = "main";
    o.visible = false;
    std::string error;
    window_ = app_->createWindow(o, &error);
    ASSERT_NE(window_, nullptr) << error;
    ASSERT_TRUE(waitLoaded(window_->page()));
  }

  static bool waitLoaded(QWebEnginePage* page) {
    bool loaded = false;
    const QMetaObject::Connection done = QObject::connect(page, &QWebEnginePage::loadFinished, [&loaded](bool) { loaded = true; });
    QElapsedTimer t;
    t.start();
    while (!loaded && t.elapsed() < kWait) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(done);
    return loaded;
  }

  // Runs script that sets window.__answer to text, and waits for it. Each poll waits for its own
  // reply; the reply lands in shared storage, so one that comes late writes nowhere it should not.
  std::string answer(const QString& script) {
    QWebEnginePage* page = window_->page();
    page->runJavaScript(QStringLiteral("window.__answer = undefined; ") + script);
    QElapsedTimer t;
    t.start();
    auto result = std::make_shared<std::string>();
    while (result->empty() && t.elapsed() < kWait) {
      auto replied = std::make_shared<bool>(false);
      page->runJavaScript(QStringLiteral("typeof window.__answer === 'string' ? window.__answer : ''"),
                          [result, replied](const QVariant& v) {
                            *result = v.toString().toStdString();
                            *replied = true;
                          });
      while (!*replied && t.elapsed() < kWait) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (result->empty()) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      }
    }
    return *result;
  }

  static QString askMicrophone() {
    return QStringLiteral(
        "navigator.mediaDevices.getUserMedia({audio: true}).then("
        "  (s) => { s.getTracks().forEach((t) => t.stop()); window.__answer = 'granted'; },"
        "  (e) => { window.__answer = e.name; });");
  }

  std::unique_ptr<Application> app_;
  WebWindow* window_ = nullptr;
};

TEST_F(PagePermissions, TheApplicationsPageGetsTheMicrophone) {
  EXPECT_EQ(answer(askMicrophone()), "granted");
}

TEST_F(PagePermissions, AnotherOriginIsRefusedWithNotAllowedError) {
  QWebEnginePage* page = window_->page();
  page->setHtml(QStringLiteral("<!doctype html><html><body>elsewhere</body></html>"), QUrl("https://elsewhere.example/"));
  ASSERT_TRUE(waitLoaded(page));
  EXPECT_EQ(answer(askMicrophone()), "NotAllowedError");
}

TEST_F(PagePermissions, WindowOpenOfTheTunerPageGetsAWindowOfOurs) {
  EXPECT_EQ(answer(QStringLiteral("const w = window.open('velmor-app://localhost/tuner', 'velmor-tuner');"
                                  "window.__answer = w ? 'window' : 'none';")),
            "window");
  QElapsedTimer t;
  t.start();
  while (!app_->window("velmor-tuner") && t.elapsed() < kWait) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  WebWindow* tuner = app_->window("velmor-tuner");
  ASSERT_NE(tuner, nullptr);
  while (tuner->page()->url().path() != QLatin1String("/tuner") && t.elapsed() < kWait)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(tuner->page()->url().toString().toStdString(), "velmor-app://localhost/tuner");

  // Any other address is refused as before: this window has no handler of its own for opens.
  const std::size_t before = app_->windows().size();
  answer(QStringLiteral("window.open('velmor-app://localhost/index.html', 'other'); window.__answer = 'asked';"));
  EXPECT_EQ(app_->windows().size(), before);
}

}  // namespace

int main(int argc, char** argv) {
  // Chromium's fake capture device stands in for a microphone.
  return VELMOR::TEST::runWebShellTests(argc, argv,
                                        {{"QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream"}});
}

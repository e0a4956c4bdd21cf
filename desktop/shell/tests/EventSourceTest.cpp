// Events between windows name their sender: the desktop sets it from the window a call
// came through, so a page cannot pass an event off as another window's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/Application.h"
#include "shell/Bridge.h"
#include "shell/WebWindow.h"
#include "shell/tests/WebShellTestMain.h"

using namespace VELMOR::SHELL;

namespace {

struct Delivered {
  std::string name, payload, source;
};

class EventSource : public ::testing::Test {
 protected:
  void SetUp() override {
    Context c;
    c.productName = "Velmor Test";
    c.identifier = "com.velmor.eventtest";
    // Every address answers with an empty page of the application's origin.
    c.assets = [](std::string_view) {
      const std::string html = "<!doctype html><html><body></body></html>";
      return std::optional<AssetReply>(
          AssetReply{"index.html", "text/html", std::vector<std::uint8_t>(html.begin(), html.end())});
    };
    c.permissions = &CommandPermissions::builtIn();
    int exitCode = 0;
    app_ = AppBuilder().build(std::move(c), &exitCode);
    ASSERT_TRUE(app_);
    for (const char* label : {"main", "floating-1"}) {
      WindowOptions o;
      o.label = label;
      o.visible = false;
      std::string error;
      WebWindow* w = app_->createWindow(o, &error);
      ASSERT_NE(w, nullptr) << error;
      auto* bridge = w->findChild<Bridge*>();
      ASSERT_NE(bridge, nullptr);
      QObject::connect(bridge, &Bridge::event,
                       [this, label](const QString& name, const QString& payload, const QString& source) {
                         received_[label].push_back({name.toStdString(), payload.toStdString(), source.toStdString()});
                       });
      w->listen("floating/panel-state");
      QObject::connect(w->page(), &QWebEnginePage::loadFinished, [this](bool) { ++loaded_; });
    }
    // Events reach a page only once it shows the application's origin.
    QElapsedTimer t;
    t.start();
    while (loaded_ < 2 && t.elapsed() < 90000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(loaded_, 2);
  }

  // A call as it comes from the page of window `caller`.
  void invokeFrom(const std::string& caller, const std::string& command, Json args) {
    Invocation inv;
    inv.command = command;
    inv.args = std::move(args);
    inv.caller.windowLabel = caller;
    inv.caller.webviewLabel = caller;
    inv.caller.local = true;
    inv.reply = std::make_shared<Responder>([this](bool ok, Json) { replies_.push_back(ok); });
    app_->dispatch(std::move(inv));
  }

  void settle(std::size_t events, const std::string& window) {
    QElapsedTimer t;
    t.start();
    while (received_[window].size() < events && t.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<Application> app_;
  std::map<std::string, std::vector<Delivered>> received_;
  std::vector<bool> replies_;
  int loaded_ = 0;
};

TEST_F(EventSource, TheSenderIsTheCallingWindowWhateverItsArgumentsSay) {
  const Json forgedPayload = {{"panelKey", "playerPanel"}, {"snapshot", {{"speed", 2}}}, {"source", "main"}};
  invokeFrom("floating-1", "event:emit_to",
             {{"target", "main"}, {"event", "floating/panel-state"}, {"payload", forgedPayload}, {"source", "main"}});
  invokeFrom("floating-1", "event:emit",
             {{"event", "floating/panel-state"}, {"payload", forgedPayload}, {"source", "main"}});
  invokeFrom("main", "event:emit", {{"event", "floating/panel-state"}, {"payload", {{"panelKey", "playerPanel"}}}});
  settle(3, "main");
  settle(2, "floating-1");

  ASSERT_EQ(received_["main"].size(), 3u);
  EXPECT_EQ(received_["main"][0].source, "floating-1");
  EXPECT_EQ(received_["main"][1].source, "floating-1");
  EXPECT_EQ(received_["main"][2].source, "main");
  // The payload reaches the page as sent; only the separate sender tells who sent it.
  EXPECT_EQ(Json::parse(received_["main"][0].payload), forgedPayload);
  ASSERT_EQ(received_["floating-1"].size(), 2u);
  EXPECT_EQ(received_["floating-1"][0].source, "floating-1");
  EXPECT_EQ(received_["floating-1"][1].source, "main");
  EXPECT_EQ(replies_, std::vector<bool>({true, true, true}));

  // The desktop's own events have no sender.
  app_->emitAll("floating/panel-state", Json{{"panelKey", "x"}});
  settle(4, "main");
  ASSERT_EQ(received_["main"].size(), 4u);
  EXPECT_EQ(received_["main"][3].source, "");
}

}  // namespace

int main(int argc, char** argv) { return VELMOR::TEST::runWebShellTests(argc, argv); }

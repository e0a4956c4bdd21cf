#include <QCoreApplication>
#include <cstdio>

#include "shell/SingleInstanceGuard.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {
class SingleInstancePlugin : public Plugin {
 public:
  SingleInstancePlugin(SecondStartHandler handler, IgnoredMessageLog onIgnored)
      : handler_(std::move(handler)), onIgnored_(std::move(onIgnored)) {}
  const char* name() const override { return "single_instance"; }

  bool initialize(Application& app) override {
    Application* a = &app;
    guard_ = new SingleInstanceGuard(
        app.context().identifier,
        [a, this](std::vector<std::string> argv, std::string cwd) {
          if (handler_) handler_(*a, std::move(argv), std::move(cwd));
        },
        &app);
    if (onIgnored_) guard_->setRejectLog(onIgnored_);
    std::vector<std::string> argv;
    for (const QString& s : QCoreApplication::arguments()) argv.push_back(s.toStdString());
    std::string error;
    switch (guard_->claim(argv, &error)) {
      case SingleInstanceGuard::Outcome::Forwarded: return false;  // the running instance has it; this start ends
      case SingleInstanceGuard::Outcome::Failed:
        // An instance runs but cannot be reached: this start must not become a
        // second full instance (its sweep would end the first one's engine).
        std::fprintf(stderr, "velmor: cannot hand over to the running instance: %s\n", error.c_str());
        stopCode_ = 1;
        return false;
      case SingleInstanceGuard::Outcome::Unguarded:
        // Nobody else listens: the program runs, it just cannot be reached.
        std::fprintf(stderr, "velmor: single instance: %s\n", error.c_str());
        return true;
      case SingleInstanceGuard::Outcome::Primary: return true;
    }
    return true;
  }
  void shutdown(Application&) override {
    if (guard_) guard_->release();
  }
  SingleInstanceGuard* guard() const { return guard_; }
  int stopCode() const override { return stopCode_; }

 private:
  SecondStartHandler handler_;
  IgnoredMessageLog onIgnored_;
  int stopCode_ = 0;
  SingleInstanceGuard* guard_ = nullptr;
};
}  // namespace

std::unique_ptr<Plugin> singleInstancePlugin(SecondStartHandler onSecondStart, IgnoredMessageLog onIgnored) {
  return std::make_unique<SingleInstancePlugin>(std::move(onSecondStart), std::move(onIgnored));
}

}  // namespace VELMOR::SHELL

/*
 * Lets one running instance receive the command lines of later starts. initialize builds the guard
 * with a callback and then claims the instance: a forwarded start returns false, while a primary
 * or failed claim returns true. When another start hands over, the callback passes its arguments
 * and working directory to handler_.
 */
#include <QCoreApplication>

#include "shell/SingleInstanceGuard.h"
#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {
class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondStartHandler handler) : handler_(std::move(handler)) {}
  const char* name() const override { return "single_instance"; }

  bool initialize(Application& app) override {
    Application* a = &app;
    guard_ = new SingleInstanceGuard(app.context().identifier,
                                     [a, this](std::vector<std::string> argv, std::string cwd) {
                                       // With an empty handler the hand-over is accepted and its
                                       // arguments are dropped.
                                       if (handler_) handler_(*a, std::move(argv), std::move(cwd));
                                     },
                                     &app);
    std::vector<std::string> argv;
    for (const QString& s : QCoreApplication::arguments()) argv.push_back(s.toStdString());
    std::string error;
    switch (guard_->claim(argv, &error)) {
      case SingleInstanceGuard::Outcome::Forwarded:
        return false;  // the running instance has it; this start ends
      case SingleInstanceGuard::Outcome::Failed:
        // Without the guard the program still runs; it just cannot hand over.
        std::fprintf(stderr, "single instance: %s\n", error.c_str());
        return true;
      case SingleInstanceGuard::Outcome::Primary:
        return true;
    }
    return true;
  }
  // The guard exists only once initialize has run, hence the null test.
  void shutdown(Application&) override {
    if (guard_) guard_->release();
  }
  SingleInstanceGuard* guard() const { return guard_; }

 private:
  SecondStartHandler handler_;
  SingleInstanceGuard* guard_ = nullptr;
};
}  // namespace

std::unique_ptr<Plugin> singleInstancePlugin(SecondStartHandler onSecondStart) {
  return std::make_unique<SingleInstancePlugin>(std::move(onSecondStart));
}

}  // namespace VELMOR::SHELL

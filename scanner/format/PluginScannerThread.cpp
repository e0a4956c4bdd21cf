/*
 * Runs the format scanners on a separate thread, which fills the caller's vector and calls the
 * caller's handlers. stop asks for an end and joins, so the results can be read once it returns.
 * abandon asks and detaches; from then on this object, the vector and whatever the handlers refer
 * to must outlive the thread.
 */
#include "PluginScannerThread.h"

#include <system_error>

#include "FormatScanners.h"

namespace VST_SCAN {

PluginScannerThread::PluginScannerThread(std::vector<PluginDescription>& results, std::vector<std::string> roots,
                                         ProgressHandler onProgress, DoneHandler onDone, WarningHandler onWarning,
                                         ModuleHandler onModule)
    : results_(results),
      roots_(std::move(roots)),
      onProgress_(std::move(onProgress)),
      onDone_(std::move(onDone)),
      onWarning_(std::move(onWarning)),
      onModule_(std::move(onModule)) {}

PluginScannerThread::~PluginScannerThread() {
  try {
    // stop can throw, and an exception leaving a destructor would end the process.
    stop();
  } catch (...) {}
}

void PluginScannerThread::start() {
  // Joins an earlier run first, as assigning to a joinable std::thread terminates the process. The
  // flags are reset afterwards because stop sets both.
  stop();
  stopRequested_.store(false);
  finished_.store(false);
  thread_ = std::thread([this] { run(); });
}

void PluginScannerThread::stop() {
  stopRequested_.store(true);
  // A handler calling stop on the scan thread would make it join itself; it gets this exception,
  // and the stop request stays set.
  if (scanThreadId_.load() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  if (thread_.joinable()) thread_.join();
  finished_.store(true);
}

void PluginScannerThread::abandon() {
  stopRequested_.store(true);
  if (thread_.joinable()) thread_.detach();
}

void PluginScannerThread::run() {
  scanThreadId_.store(std::this_thread::get_id());
  const std::vector<std::string> roots = roots_;
  FormatScannerList scanners = createFormatScanners();
  // Every format scanner of this build counts modules from zero; with one
  // scanner its counts reach the handler unchanged.
  std::int32_t progressOffset = 0;
  const ProgressFn progress = [this, &progressOffset](std::int32_t count, const std::string& path) {
    if (onProgress_) onProgress_(progressOffset + count, path);
  };
  const WarningFn warning = [this](const std::string& path, const std::string& message) {
    if (onWarning_) onWarning_(path, message);
  };
  const CancelFn cancel = [this] { return stopRequested_.load(); };
  const ModuleFn moduleWatch = [this](const std::string& path, bool starting, const std::string& refusal) {
    // Without a handler the answer is true, so modules are loaded.
    return onModule_ ? onModule_(path, starting, refusal) : true;
  };
  for (const auto& scanner : scanners) {
    if (!scanner || stopRequested_.load()) break;
    const std::size_t before = results_.size();
    scanner->scan(roots, results_, progress, warning, cancel, moduleWatch);
    // Labels only what this scanner appended: with 2 entries before and 5 after, indexes 2 to 4.
    for (std::size_t i = before; i < results_.size(); ++i) results_[i].format = scanner->formatName();
    progressOffset = 0;
  }
  scanners.clear();
  if (onDone_) onDone_();
  scanThreadId_.store(std::thread::id());
  finished_.store(true);
}

}  // namespace VST_SCAN

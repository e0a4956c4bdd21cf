#include "SharedMemoryConfig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "os/UserPaths.h"

namespace AUDIO_PROCESSING {
namespace {

using VELMOR::SHM::ErrorCode;

void logEvent(const char* level, const std::string& event, const char* prefix, const std::string& payload = "{}") {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, prefix, payload);
}

}  // namespace

std::string sharedMemoryRootDirectory() {
  const char* value = std::getenv("VELMOR_SHM_DIR");
  if (value != nullptr && *value != '\0') return value;
  const std::string runtime = VELMOR::OS::userRuntimeDirectory();
  return runtime.empty() ? std::string() : VELMOR::OS::joinPath(runtime, "velmor-shm");
}

VELMOR::SHM::Config buildSharedMemoryConfig(const char* prefix) {
  VELMOR::SHM::Config config;
  config.rootDirectory = sharedMemoryRootDirectory();
  errno = 0;
  if (!VELMOR::OS::makeDirectories(config.rootDirectory)) {
    const int error = errno != 0 ? errno : ENOTDIR;
    logEvent("warn", std::string(prefix) + ".root_path.create_failed", prefix,
             "{\"error\":\"" + IPC::escapeJson(std::strerror(error)) + "\"}");
  }
  return config;
}

std::size_t sweepStaleSharedMemoryNodes(const char* when) {
  const std::string root = sharedMemoryRootDirectory();
  if (root.empty()) return 0;
  const std::size_t swept = VELMOR::SHM::sweepStaleNodes(VELMOR::SHM::Config{root});
  if (swept > 0) {
    logEvent("info", "shm.stale_nodes.swept", "",
             "{\"count\":" + std::to_string(swept) + ",\"when\":\"" + IPC::escapeJson(when) + "\"}");
  }
  return swept;
}

void SharedMemoryPort::release() {
  subscriber.reset();
  publisher.reset();
  service.reset();
  node.reset();
}

bool openSharedMemoryPort(const SharedMemoryPortRequest& request, SharedMemoryPort& port) {
  const std::string prefix = request.prefix;
  auto fail = [&](const std::string& event) {
    logEvent("error", event, request.prefix);
    port.release();
    return false;
  };
  if (request.id.name.empty()) return fail(prefix + ".service_name.fail");
  auto node = VELMOR::SHM::Node::create(buildSharedMemoryConfig(request.prefix));
  if (!node) return fail(prefix + ".node.create.fail");
  port.node.emplace(node.take());
  auto service = VELMOR::SHM::Service::openOrCreate(*port.node, request.id, request.options);
  if (!service) {
    const bool badName = service.error().code == ErrorCode::InvalidServiceName;
    return fail(prefix + (badName ? ".service_name.fail" : ".service.open.fail"));
  }
  port.service.emplace(service.take());
  if (request.subscriberBuffer == 0) {
    auto publisher = port.service->createPublisher();
    if (!publisher) return fail(request.portFailEvent);
    port.publisher.emplace(publisher.take());
  } else {
    auto subscriber = port.service->createSubscriber(request.subscriberBuffer);
    if (!subscriber) return fail(request.portFailEvent);
    port.subscriber.emplace(subscriber.take());
  }
  return true;
}

}  // namespace AUDIO_PROCESSING

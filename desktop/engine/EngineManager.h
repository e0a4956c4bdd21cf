#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "engine/EngineLimits.h"
#include "engine/EngineLineReader.h"
#include "engine/EnginePipeWriter.h"
#include "engine/PoisonLock.h"
#include "errors/Outcome.h"
#include "os/ChildProcess.h"

// The desktop application's one owner of the engine child process: it starts the
// engine on the first request, writes one request line per engine request and
// reads the engine's output up to the reply with the same id, starts a new engine
// (replaying the kept mute flag and driver configuration) when the old one has
// exited, tells whoever listens that the new one holds none of the old one's
// channels (and which plug-in, if one, ended the old one), and asks a running
// engine to stop and close at exit.
namespace velmor {

struct EngineManagerOptions {
  // The program beside which the engine and the instruments folder are looked
  // for; empty means this process's own executable.
  std::string program;
  // Variables set on every engine after the sidecar variables.
  std::vector<std::pair<std::string, std::optional<std::string>>> extra_env;
  std::chrono::milliseconds control_timeout = engine_limits::kControlRequestTimeout;
  std::chrono::milliseconds heavy_timeout = engine_limits::kHeavyRequestTimeout;
  std::chrono::milliseconds exit_timeout = engine_limits::kExitRequestTimeout;
  // How long an engine whose input was closed (the manager going away) has to end before it is killed.
  std::chrono::milliseconds close_input_wait = engine_limits::kCloseInputWait;
};

// Told, with the engine state lock held, when a new engine has taken the place of
// one that ended or was stopped (never for the first one): {generation, reason,
// exitCode, endedBy}. The channels, instruments and plug-ins went with the old
// engine; whoever set them up sets them up again. `endedBy` is the crash record's
// plug-in ({path, plugin, channelId, classId when named}) or null.
using EngineReplacedListener = std::function<void(const nlohmann::json&)>;

// The last successful engine.apply_driver_config: its payload as sent and the
// name of the driver the engine chose for it, by which it is found again after a
// restart (the driver list of a new engine may number its drivers differently).
struct KeptDriverConfig {
  nlohmann::json payload;
  std::optional<std::string> driver_name;
};

// Everything the engine state lock guards. None of it is persisted.
struct EngineState {
  std::unique_ptr<EnginePipeWriter> engine_stdin;  // none before the first start and after a release
  std::unique_ptr<VELMOR::OS::ChildProcess> child;
  std::unique_ptr<EngineLineReader> engine_stdout;
  std::optional<KeptDriverConfig> driver_config;
  std::uint64_t next_request_id = 0;  // 1 whenever an engine has just been started
  std::optional<bool> input_muted;
  // Counts the engines started so far: a request answered under another number
  // than an earlier one was answered by a newer engine, the old one having ended.
  std::uint64_t generation = 0;
  // Why the held engine's plug-in UI thread is taken for stuck; such an engine
  // loads no plug-in any more. Cleared with every new engine.
  std::optional<std::string> ui_thread_stuck;
  // The held engine's log file and its size when that engine started: a crash
  // record of this engine is written after that point.
  std::filesystem::path engine_log;
  std::uintmax_t engine_log_start = 0;
  // What ended the engine before the held one, until its replacement is told.
  std::optional<nlohmann::json> ended;
};

class EngineManager;

// The engine state with its lock held: every exchange with the engine goes
// through one. Destroyed by an exception thrown while it is held, it breaks the
// lock for good.
class EngineSession {
 public:
  EngineSession(EngineSession&&) noexcept = default;

  // Starts the engine when needed, sends the request and keeps what a restart
  // must replay. The reply's payload ({} without one) or the failure.
  Outcome<nlohmann::json> request(std::string_view command, std::string_view cls, const nlohmann::json& payload);
  // One request line and its reply, without the start step and without keeping
  // anything.
  Outcome<nlohmann::json> exchange(std::string_view command, std::string_view cls, const nlohmann::json& payload);
  // Makes sure an engine runs: a held engine that has exited is released, and a
  // new one is started and restored. Empty on success.
  std::optional<AppError> ensure_started();
  // The held engine's process id (0 when the system cannot tell); none without one.
  std::optional<pid_t> engine_pid() const;
  // The number of the engine started last (0 before the first); see EngineState.
  std::uint64_t generation() const;
  // Whether an engine is held; after it ended and before the next request
  // starts another, none is.
  bool engine_held() const;
  // Notes that the held engine's plug-in UI thread no longer comes back; the
  // first reason is kept. Nothing is noted without an engine.
  void mark_ui_thread_stuck(std::string reason);
  // Kills the held engine (if any) and starts and restores a new one. Empty on success.
  std::optional<AppError> restart(std::string_view reason);

  const EngineState& state() const;

 private:
  friend class EngineManager;
  EngineSession(EngineManager& manager, PoisonLock::Guard guard) : manager_(&manager), guard_(std::move(guard)) {}

  Outcome<nlohmann::json> exchange_within(std::string_view command, std::string_view cls, const nlohmann::json& payload,
                                          std::chrono::milliseconds timeout);
  std::optional<AppError> start_engine();
  void restore();
  std::optional<AppError> restore_driver_config(KeptDriverConfig& kept, std::string* failed_command);
  // Kills the held engine and lets it go, so that the next request starts afresh.
  void retire(std::string_view reason);
  // Keeps why the held engine ended (and the plug-in its crash record names) for
  // the notice of its replacement.
  void note_ended(std::string_view reason, std::optional<int> code);
  void tell_replaced();
  void release();
  bool child_running();
  void send_at_exit(std::string_view command);

  EngineManager* manager_;
  PoisonLock::Guard guard_;
};

class EngineManager {
 public:
  explicit EngineManager(EngineManagerOptions options = {});
  // Closes a held engine's input, gives it a moment to end on its own, then kills it.
  ~EngineManager();
  EngineManager(const EngineManager&) = delete;
  EngineManager& operator=(const EngineManager&) = delete;

  // Takes the engine state lock; INT_001 "engine state lock poisoned" when it is broken.
  Outcome<EngineSession> lock_state();
  // Takes the plug-in load gate, which lets one plug-in load run at a time; taken
  // before the engine state lock, never while this thread holds it.
  Outcome<PoisonLock::Guard> lock_load_gate();

  // One request under a lock of its own.
  Outcome<nlohmann::json> request(std::string_view command, std::string_view cls, const nlohmann::json& payload);

  // At application exit: a running engine is sent engine.stop and engine.close,
  // each bounded in time; an exited one, or none, gets nothing and no new engine is
  // started. A broken lock sends nothing.
  void stop_on_exit();

  // Set once, before the first request.
  void set_replaced_listener(EngineReplacedListener listener);
  // A held engine that has ended by itself, or one that was stopped for not
  // answering, is replaced (and restored) at once, so that its channels can be set
  // up again before anybody asks for them; nothing happens while the engine runs,
  // before the first start, or from the exit on. A replacement that fails to start
  // is tried here once; the next request tries again.
  void replace_if_ended();

 private:
  friend class EngineSession;

  EngineManagerOptions options_;
  EngineReplacedListener replaced_;
  std::atomic<bool> exiting_{false};
  // The generation whose replacement failed to start here (guarded by the state lock).
  std::optional<std::uint64_t> replace_failed_at_;
  PoisonLock state_lock_;
  PoisonLock load_gate_;
  EngineState state_;
};

}  // namespace velmor

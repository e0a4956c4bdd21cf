#include "scan/ScanJob.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <unistd.h>

#include "commands/WhiteSpace.h"
#include "logs/DesktopLog.h"
#include "scan/LineQueue.h"
#include "scan/ScannerPipeReader.h"
#include "scan/ScannerProcess.h"

namespace velmor::scan {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

AppError scan_error(std::string i18n_key, std::string message) {
  return AppError{ErrorType::VstScan, "VST_001", std::move(i18n_key), nullptr, std::move(message), Severity::Error, {}};
}

const json* object_member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it != value.end() && it->is_object() ? &*it : nullptr;
}

class ScanJob {
 public:
  explicit ScanJob(ScanJobContext context) : c_(std::move(context)) {
    if (!c_.settings.kill_group) c_.settings.kill_group = kill_scanner_group;
  }

  void run() {
    if (stopping()) {
      // Asked to stop before it began: no scanner is started.
      c_.manager.mark_cancelled(c_.job_id);
      log_ipc_event("info", "scan.job.stopped", "scan", {{"job_id", c_.job_id}, {"pid", nullptr}});
      return;
    }
    if (!start()) return;
    loop();
    end();
    if (stopped_) {
      log_ipc_event("info", "scan.job.stopped", "scan",
                    {{"job_id", c_.job_id},
                     {"pid", child_->pid()},
                     {"status", exit_status_text(exit_code_.value_or(-1), child_->exitSignal())}});
    }
  }

 private:
  enum class After { Poll, NextPass, Stop };

  void emit(const char* event, json payload) {
    payload["job_id"] = c_.job_id;
    if (c_.settings.send_event) c_.settings.send_event(event, payload);
  }
  void fail(const AppError& error) { fail_scan_job(c_.settings.send_event, c_.manager, c_.job_id, error); }
  // Never once the scanner has been reaped: its group id may belong to another
  // process by then.
  void kill(bool force) {
    if (!exit_code_) c_.settings.kill_group(child_->pid(), force);
  }
  json plugins() const { return plugins_to_json(c_.manager.sorted_results()); }
  bool stopping() const { return c_.settings.stop.stop_requested(); }

  bool start() {
    const auto path = scanner_executable(c_.settings.program);
    if (!path) {
      append_init_log("scanner startup failed: executable not found");
      fail(scan_error("error.scan.scanner_unavailable", "velmor_scanner executable not found"));
      return false;
    }
    std::string why;
    child_ = spawn_scanner(*path, c_.settings.program, &why);
    if (!child_) {
      fail(scan_error("error.scan.scanner_unavailable", "failed to spawn scanner sidecar: " + why));
      return false;
    }
    input_ = std::make_unique<ScannerInput>(child_->takeStdin());
    c_.manager.set_child_pid(c_.job_id, static_cast<std::uint32_t>(child_->pid()));
    emit("scan_started", {{"pid", child_->pid()}});

    auto [sender, receiver] = make_cancel_channel();
    cancel_.emplace(std::move(receiver));
    c_.manager.set_cancel_sender(c_.job_id, std::move(sender));

    if (!start_readers()) return false;

    if (auto failed = input_->write_request(scan_begin_request(c_.job_id, c_.directories, c_.include_default))) {
      fail(scan_error("error.scan.request_failed", *failed));
      kill(true);
      child_->wait();
      // The readers end by themselves once the scanner is gone.
      for (auto* t : {&stdout_reader_, &stderr_reader_}) {
        if (t->joinable()) t->detach();
      }
      return false;
    }
    c_.manager.mark_running(c_.job_id);
    cancel_at_ = end_at_ = Clock::now();
    return true;
  }

  bool start_readers() {
    const int out = child_->takeStdout();
    const int err = child_->takeStderr();
    try {
      stdout_reader_ = std::thread([q = queue_, out] { read_scanner_pipe(*q, out, ScannerStream::Stdout); });
    } catch (const std::system_error& e) {
      ::close(out);
      ::close(err);
      return reader_failed(e);
    }
    try {
      stderr_reader_ = std::thread([q = queue_, err] { read_scanner_pipe(*q, err, ScannerStream::Stderr); });
    } catch (const std::system_error& e) {
      ::close(err);
      return reader_failed(e);
    }
    return true;
  }

  // Without its readers the job cannot see the scanner: it fails and ends it.
  bool reader_failed(const std::system_error& e) {
    fail(scan_error("error.scan.scanner_unavailable",
                    std::string("failed to start scanner reader thread: ") + e.what()));
    input_->close();
    kill(true);
    end();
    return false;
  }

  void loop() {
    for (;;) {
      if (stopping()) {
        stop_at_exit();
        return;
      }
      const auto now = Clock::now();
      take_cancel(now);
      if (cancel_seen_ && now - cancel_at_ >= c_.settings.timings.forced_kill_after_cancel) kill(true);
      if (ended_) {
        // A scanner lingering after its end is asked to go first, and forced only when it has
        // had the gap between the two kills to do so, however late this loop got to run.
        const auto& t = c_.settings.timings;
        if (!gentle_kill_sent_ && now - end_at_ >= t.gentle_kill_after_end) {
          gentle_kill_sent_ = true;
          gentle_kill_at_ = now;
          kill(false);
        } else if (gentle_kill_sent_ && now - gentle_kill_at_ >= t.forced_kill_after_end - t.gentle_kill_after_end) {
          kill(true);
        }
      }
      if (auto message = queue_->pop_for(c_.settings.timings.loop_wait)) {
        switch (message->kind) {
          case ScannerOutput::Kind::StdoutLine: {
            const After after = stdout_line(*message);
            if (after == After::Stop) return;
            if (after == After::NextPass) continue;
            break;
          }
          case ScannerOutput::Kind::StderrLine: emit("scan_progress", {{"stderr", message->text}}); break;
          case ScannerOutput::Kind::StdoutClosed: stdout_open_ = false; break;
          case ScannerOutput::Kind::StderrClosed: stderr_open_ = false; break;
        }
      }
      if (exit_judged()) return;
    }
  }

  // The application is exiting and what the events go to is about to be gone:
  // the pages hear nothing more, and the scanner is told to end, killed if it does
  // not, and reaped before the job lets its thread be joined.
  void stop_at_exit() {
    stopped_ = true;
    // A scan whose end was already told keeps that end.
    if (!ended_) c_.manager.mark_cancelled(c_.job_id);
    input_->close();
    kill(false);
    const auto forced_at = Clock::now() + c_.settings.timings.forced_kill_after_stop;
    while (!exited()) {
      if (Clock::now() >= forced_at) kill(true);
      (void)queue_->pop_for(c_.settings.timings.loop_wait);  // what it still writes goes unread
    }
  }

  bool exited() {
    if (exit_code_) return true;
    int code = 0;
    std::string why;
    switch (child_->poll(&code, &why)) {
      case VELMOR::OS::ChildProcess::State::Running: return false;
      case VELMOR::OS::ChildProcess::State::Exited: exit_code_ = code; return true;
      case VELMOR::OS::ChildProcess::State::Unknown:
        kill(true);  // the final wait reaps it
        return true;
    }
    return true;
  }

  void take_cancel(Clock::time_point now) {
    if (!cancel_->try_take() || cancel_seen_) return;
    emit("scan_cancelling", json::object());
    (void)input_->write_request(scan_cancel_request(c_.job_id));  // the kill below stands behind it
    cancel_at_ = now;
    cancel_seen_ = true;
  }

  // A scan whose cancel was taken ends as cancelled unless the scanner finished
  // it: a scanner held in a module that never comes back cannot answer the
  // cancel and is killed, and what it says on its way out is not the scan's end.
  void end_cancelled(json payload) {
    c_.manager.mark_cancelled(c_.job_id);
    json fields{{"plugins", plugins()}};
    if (!payload.is_null()) fields["payload"] = std::move(payload);
    emit("scan_cancelled", std::move(fields));
  }

  // Whether the loop stops for the scanner's exit. An exit is judged only once
  // what the scanner wrote before it has been read: its last plug-ins and its
  // end event must not be lost to the moment the exit was seen.
  bool exit_judged() {
    if (!exit_code_) {
      int code = 0;
      std::string why;
      switch (child_->poll(&code, &why)) {
        case VELMOR::OS::ChildProcess::State::Running: return false;
        case VELMOR::OS::ChildProcess::State::Unknown:
          fail(scan_error("error.scan.process_poll_failed", "failed to poll scanner process: " + why));
          kill(true);
          return true;
        case VELMOR::OS::ChildProcess::State::Exited:
          exit_code_ = code;
          drain_until_ = Clock::now() + c_.settings.timings.drain_after_exit;
          break;
      }
    }
    if ((stdout_open_ || stderr_open_) && Clock::now() < drain_until_) return false;
    if (ended_) return true;
    // A cancel accepted while this pass ran still counts.
    take_cancel(Clock::now());
    if (*exit_code_ != 0 && cancel_seen_) {
      end_cancelled(nullptr);
      return true;
    }
    if (*exit_code_ != 0) {
      fail(scan_error("error.scan.process_exit_failed",
                      "scanner exited with status " + exit_status_text(*exit_code_, child_->exitSignal())));
      return true;
    }
    c_.manager.mark_finished(c_.job_id);
    emit("scan_finished", {{"plugins", plugins()}});
    return true;
  }

  After stdout_line(const ScannerOutput& message) {
    json value = json::parse(commands::trim_white_space(message.text), nullptr, false);
    if (message.overlong || value.is_discarded()) {
      fail(scan_error("error.scan.malformed_response", "malformed json from scanner"));
      kill(true);
      return After::Stop;
    }
    const std::string type = json_str_field(value, "type");
    if (type == "response") return response(value);
    if (type == "event") event(value);
    return After::Poll;
  }

  After response(const json& value) {
    if (json_str_field(value, "id") != scan_begin_request_id(c_.job_id)) return After::Poll;
    const auto ok = value.find("ok");
    if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) return After::NextPass;
    if (const json* error = object_member(value, "error")) {
      fail(app_error_from_sidecar(*error, Sidecar::Scanner));
    } else {
      fail(scan_error("error.scan.failed", "scan.begin failed"));
    }
    kill(true);
    return After::Stop;
  }

  void event(const json& value) {
    const std::string name = json_str_field(value, "event");
    const auto it = value.find("payload");
    const json payload = it != value.end() ? *it : json::object();
    if (name == "scan.progress") {
      emit("scan_progress", {{"payload", payload}});
    } else if (name == "scan.folder.refused") {
      // A folder the scanner passes over (its payload names it and why); the rest is scanned.
      emit("scan_warning", {{"payload", payload}});
    } else if (name == "scan.discovered") {
      discovered(payload);
    } else if (name == "scan.finished" || name == "scan.cancelled") {
      mark_ended();
      const bool finished = name == "scan.finished";
      if (finished) {
        c_.manager.mark_finished(c_.job_id);
      } else {
        c_.manager.mark_cancelled(c_.job_id);
      }
      emit(finished ? "scan_finished" : "scan_cancelled", {{"plugins", plugins()}, {"payload", payload}});
    } else if (name == "scan.failed" && cancel_seen_) {
      mark_ended();
      end_cancelled(payload);
    } else if (name == "scan.failed") {
      mark_ended();
      // The scanner still has to exit: the loop goes on winding it down.
      if (const json* error = object_member(payload, "error")) {
        fail(app_error_from_sidecar(*error, Sidecar::Scanner));
      } else {
        fail(scan_failure_error(payload));
      }
    }
  }

  void discovered(const json& payload) {
    ScannedPlugin plugin{json_str_field(payload, "format"), json_str_field(payload, "identifier"),
                         json_str_field(payload, "path"), json_str_field(payload, "name")};
    if (plugin.format.empty() || plugin.identifier.empty()) return;
    if (!plugin.path.empty()) {
      // The path alone answers for the class a load without a class id makes: the module's
      // first, which the scanner reports first.
      if (categorized_paths_.insert(plugin.path).second) {
        c_.categories.record_if_string(plugin.path, payload.value("pluginCategory", json()));
      }
      c_.categories.record_if_string(plugin_class_key(plugin.path, plugin.identifier),
                                     payload.value("pluginCategory", json()));
      c_.vendors.record_if_string(plugin.path, payload.value("vendor", json()));
    }
    if (c_.manager.add_plugin(c_.job_id, std::move(plugin))) emit("plugin_found", {{"payload", payload}});
  }

  void mark_ended() {
    end_at_ = Clock::now();
    input_->close();
    ended_ = true;
  }

  void end() {
    input_->close();
    child_->wait();
    for (auto* t : {&stdout_reader_, &stderr_reader_}) {
      if (t->joinable()) t->join();
    }
    c_.manager.set_child_pid(c_.job_id, std::nullopt);
  }

  ScanJobContext c_;
  std::unordered_set<std::string> categorized_paths_;
  std::unique_ptr<VELMOR::OS::ChildProcess> child_;
  std::unique_ptr<ScannerInput> input_;
  std::shared_ptr<LineQueue> queue_ = std::make_shared<LineQueue>();
  std::thread stdout_reader_;
  std::thread stderr_reader_;
  std::optional<CancelReceiver> cancel_;
  bool stdout_open_ = true;
  bool stderr_open_ = true;
  std::optional<int> exit_code_;
  Clock::time_point drain_until_;
  bool cancel_seen_ = false;
  bool stopped_ = false;
  bool ended_ = false;
  bool gentle_kill_sent_ = false;
  Clock::time_point cancel_at_;
  Clock::time_point end_at_;
  Clock::time_point gentle_kill_at_;
};

}  // namespace

void run_scan_job(ScanJobContext context) { ScanJob(std::move(context)).run(); }

std::optional<AppError> start_scan_job(ScanJobContext context) {
  const EventSink sink = context.settings.send_event;
  const ScanManager manager = context.manager;
  const std::uint64_t job_id = context.job_id;
  JobThreadStarter starter = context.settings.start_thread;
  auto body = [c = std::move(context)]() mutable { run_scan_job(std::move(c)); };
  std::string why;
  bool started = false;
  if (starter) {
    started = starter(std::move(body), &why);
  } else {
    try {
      std::thread(std::move(body)).detach();
      started = true;
    } catch (const std::system_error& e) {
      why = e.what();
    }
  }
  if (started) return std::nullopt;
  AppError error = scan_error("error.scan.failed", "failed to start scan job thread: " + why);
  fail_scan_job(sink, manager, job_id, error);
  return error;
}

void fail_scan_job(const EventSink& send_event, const ScanManager& manager, std::uint64_t job_id,
                   const AppError& error) {
  const json body = error.to_body();
  const std::string message = error.technical_message;
  manager.mark_failed(job_id, message);
  if (send_event) send_event("scan_failed", {{"job_id", job_id}, {"error", message}, {"error_payload", body}});
}

AppError scan_failure_error(const json& payload) {
  const auto it = payload.is_object() ? payload.find("message") : payload.end();
  const bool text = payload.is_object() && it != payload.end() && it->is_string();
  return scan_error("error.scan.failed", text ? it->get<std::string>() : std::string("scan failed"));
}

}  // namespace velmor::scan

#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "commands/CommandCall.h"
#include "shell/Application.h"

namespace VELMOR::APP {

// The main window's answer to a page's window.open: a hidden 900 x 1200 print host
// window "alphatab-print-<n>" on about:blank, n taken from `counter`, whatever
// address the page asked for; a window that no print claims is closed after a
// while. Null (denied) when the window cannot be built.
SHELL::WebWindow* open_print_host_window(SHELL::Application& app, std::atomic<std::uint64_t>& counter,
                                         const SHELL::NewWindowRequest& request);

// save_alphatab_print_pdf {path, title, windowLabel}: prints the print host
// window's page to the PDF file at `path` and opens it with the default viewer.
// Runs on a task thread and answers through the call: null, or a message text. A
// written PDF that no viewer could be started for fails the command ("Failed to
// open PDF (...)"); the file stays. VELMOR_NO_PDF_VIEWER set skips the viewer.
// The print itself happens on the main thread, which stops serving it once the
// event loop has ended: `stop` (the application's exit) then ends the wait at
// once with "Print stopped: the application is exiting".
void save_alphatab_print_pdf(SHELL::Application& app, velmor::commands::CommandCall call,
                             const std::stop_token& stop = {});

// Opens `path` with the desktop's default application, else with xdg-open (the path
// its one argument). Main thread. Nothing when one of them started; else the message.
std::optional<std::string> open_pdf_with_default_app(const std::string& path);

}  // namespace VELMOR::APP

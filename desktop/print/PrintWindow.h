#pragma once

#include <atomic>
#include <cstdint>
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
// Runs on the worker pool and answers through the call: null, or a message text.
void save_alphatab_print_pdf(SHELL::Application& app, velmor::commands::CommandCall call);

}  // namespace VELMOR::APP

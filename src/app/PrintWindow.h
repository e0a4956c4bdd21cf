#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/Application.h"

namespace VELMOR::APP {

inline constexpr const char* kPrintLabelPrefix = "alphatab-print-";

// The main window's answer to a page's window.open: a hidden 900 x 1200 print host
// window "alphatab-print-<n>" on about:blank, n taken from `counter`. A request for
// any other address is refused, and a window that no print claims is closed after
// a while. Null (denied) when the window cannot be built.
SHELL::WebWindow* open_print_host_window(SHELL::Application& app, std::atomic<std::uint64_t>& counter,
                                         const SHELL::NewWindowRequest& request);

// save_alphatab_print_pdf {path, title, windowLabel}: prints the print host
// window's page to the PDF file at `path` and opens it with the default viewer.
// Runs on the worker pool and answers through the invocation: null, or a message text.
void save_alphatab_print_pdf(SHELL::Application& app, SHELL::Invocation inv);

// The title the print gets: `title` without surrounding whitespace, "Print" when empty.
std::string effective_print_title(const std::string& title);
// The label without surrounding whitespace; empty when it lacks the print prefix.
std::string print_window_label(const std::string& label);
// A unique temporary file beside `path`, created empty and private; empty on failure.
std::string reserve_temp_beside(const std::string& path, std::string* error);

}  // namespace VELMOR::APP

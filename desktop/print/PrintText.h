#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/CommandCall.h"

// The texts of printing a print host window to PDF, free of the web view.
namespace velmor {

inline constexpr const char* kPrintLabelPrefix = "alphatab-print-";

// "alphatab-print-<n>", n taken from the counter and the counter advanced in one
// atomic step; a window that then fails to build still used its number.
std::string next_print_label(std::atomic<std::uint64_t>& counter);
// `text` without leading and trailing whitespace (ASCII and the Unicode spaces).
std::string trim_unicode_space(const std::string& text);
// The title the print gets: the trimmed title, "Print" when nothing is left.
std::string effective_print_title(const std::string& title);
// The trimmed label, or empty when it lacks the print window prefix.
std::string print_window_label(const std::string& label);
// The script that gives the print page its title, the title as a JSON string literal.
std::string document_title_script(const std::string& title);
// Why `path` cannot be the PDF file to write, checked before anything is made
// for it: a NUL byte (the system would cut the path there and make a different
// folder) or a path that is not absolute. Nothing when it may be used.
std::optional<std::string> pdf_path_problem(const std::string& path);

struct PrintArgs {
  std::string path;
  std::string title;
  std::string window_label;
};
// The command's three required strings, read the way every desktop command reads
// its arguments; a missing or mistyped one raises commands::ArgRejection with the
// text the page gets.
PrintArgs read_print_args(const commands::CommandCall& call);

}  // namespace velmor

#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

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
// A new, empty, private temporary file beside `path` (same folder, hidden name);
// empty with `*error` set on failure.
std::string reserve_temp_beside(const std::string& path, std::string* error);

}  // namespace velmor

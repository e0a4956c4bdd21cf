#pragma once

#include <optional>
#include <string>

// The web view prints a PDF without a document title; the title goes in afterwards as an
// incremental update (a new information dictionary, a one-entry cross-reference section and a
// trailer pointing back at the old one), which leaves every byte the printer wrote in place.
namespace velmor {

// `title` (UTF-8) as a PDF text string: UTF-16BE with its byte-order mark, in hex.
std::string pdf_text_string(const std::string& title);

// `pdf` with its information dictionary's title set to `title`, keeping the dictionary's other
// entries. Nothing when the file's end is not a classic cross-reference table and trailer (the
// file is then left as it is).
std::optional<std::string> pdf_with_title(const std::string& pdf, const std::string& title);

}  // namespace velmor

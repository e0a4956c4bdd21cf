#include "print/PdfTitle.h"

#include <cctype>
#include <cstdio>
#include <regex>

namespace velmor {

namespace {

// Code points of UTF-8 text; a broken sequence reads as U+FFFD.
std::u32string decodeUtf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + extra >= s.size())) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

void appendHex16(std::string& out, unsigned value) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
  out += buf;
}

// The text of object `number` `generation` (from "obj" to "endobj"), the last one of that number.
std::optional<std::string> objectText(const std::string& pdf, const std::string& number, const std::string& generation) {
  const std::string head = number + " " + generation + " obj";
  for (std::size_t at = pdf.rfind(head); at != std::string::npos; at = at == 0 ? std::string::npos : pdf.rfind(head, at - 1)) {
    // The number must stand on its own, not end a longer one.
    if (at > 0 && !std::isspace(static_cast<unsigned char>(pdf[at - 1]))) continue;
    const std::size_t end = pdf.find("endobj", at);
    if (end == std::string::npos) return std::nullopt;
    return pdf.substr(at + head.size(), end - at - head.size());
  }
  return std::nullopt;
}

}  // namespace

std::string pdf_text_string(const std::string& title) {
  std::string out = "<FEFF";
  for (char32_t cp : decodeUtf8(title)) {
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      appendHex16(out, 0xD800 + (v >> 10));
      appendHex16(out, 0xDC00 + (v & 0x3FF));
    } else {
      appendHex16(out, cp);
    }
  }
  return out + ">";
}

std::optional<std::string> pdf_with_title(const std::string& pdf, const std::string& title) {
  // The last trailer, with the offset of its cross-reference section, ends the file.
  const std::size_t tailStart = pdf.rfind("trailer");
  if (tailStart == std::string::npos) return std::nullopt;
  const std::string tail = pdf.substr(tailStart);
  static const std::regex trailerPattern(R"(^trailer\s*<<([\s\S]*?)>>\s*startxref\s*(\d+)\s*%%EOF\s*$)");
  std::smatch trailer;
  if (!std::regex_search(tail, trailer, trailerPattern)) return std::nullopt;
  const std::string dict = trailer[1].str();
  const std::string prev = trailer[2].str();
  static const std::regex sizePattern(R"(/Size\s+(\d+))");
  static const std::regex rootPattern(R"(/Root\s+(\d+\s+\d+\s+R))");
  static const std::regex infoPattern(R"(/Info\s+(\d+)\s+(\d+)\s+R)");
  static const std::regex idPattern(R"(/ID\s*\[[^\]]*\])");
  std::smatch size, root, info, id;
  if (!std::regex_search(dict, size, sizePattern) || !std::regex_search(dict, root, rootPattern)) return std::nullopt;

  // The old dictionary's entries other than the title, when it is a plain one.
  std::string kept;
  if (std::regex_search(dict, info, infoPattern)) {
    if (auto object = objectText(pdf, info[1].str(), info[2].str())) {
      static const std::regex plainDict(R"(^\s*<<([^<>]*(?:<[0-9A-Fa-f]*>[^<>]*)*)>>\s*$)");
      static const std::regex titleEntry(R"(/Title\s*(\((?:\\.|[^\\)])*\)|<[0-9A-Fa-f\s]*>))");
      std::smatch entries;
      if (std::regex_match(*object, entries, plainDict)) kept = std::regex_replace(entries[1].str(), titleEntry, "");
    }
  }

  const unsigned long number = std::stoul(size[1].str());
  std::string out = pdf;
  if (!out.empty() && out.back() != '\n') out += '\n';
  const std::size_t objectOffset = out.size();
  out += std::to_string(number) + " 0 obj\n<<" + kept + " /Title " + pdf_text_string(title) + " >>\nendobj\n";
  const std::size_t xrefOffset = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objectOffset);
  out += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(number) + " 1\n" + entry;
  out += "trailer\n<< /Size " + std::to_string(number + 1) + " /Root " + root[1].str() + " /Info " +
         std::to_string(number) + " 0 R /Prev " + prev;
  if (std::regex_search(dict, id, idPattern)) out += " " + id[0].str();
  out += " >>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
  return out;
}

}  // namespace velmor

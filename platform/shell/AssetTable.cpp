/*
 * Serves files from a read-only table of Brotli streams. A request path goes through resolve(),
 * which derives candidate keys from it, finds their slots with find(), unpacks the first usable
 * one with get() and labels it with mimeTypeFor(). Lookups depend on find() computing slots
 * exactly as the table's generator did, so the two can change only together. Nothing is modified
 * after construction, and each body is returned in a buffer of its own.
 */
#include "AssetTable.h"

#include "SipHash.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace VELMOR::SHELL {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // Both counts are divisors below, so an empty table has to leave here.
  if (data_.displacementCount == 0 || data_.entryCount == 0) return nullptr;
  const SipHash128 h = sipHash13x128(0, data_.hashKey, key);
  const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(h.h1);
  const auto f2 = static_cast<std::uint32_t>(h.h2);
  const auto& [d1, d2] = data_.displacements[g % data_.displacementCount];
  // The sum must wrap at 32 bits, since a wider type would select other slots. With d1 = 2, d2 =
  // 3, f1 = 4, f2 = 5 and 10 entries the sum is 16 and the slot 6.
  const std::uint32_t mixed = d2 + f1 * d1 + f2;
  const AssetEntry& entry = data_.entries[mixed % data_.entryCount];
  // A key that is not in the table also hashes to some slot, so only this comparison tells a hit
  // from a miss.
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  std::vector<std::uint8_t> body(entry->size);
  // In: the room in `body`; out: the bytes written. A stream that is too long fails for lack of
  // room, while one that is too short succeeds, which is why the size is compared as well.
  std::size_t decoded = body.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(entry->storedSize, data_.blob + entry->offset, &decoded, body.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) return std::nullopt;
  return body;
}

// Entries lie in hash order, hence the sort. The views point into the table's own data, not into
// copies.
std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(data_.entryCount);
  for (std::size_t i = 0; i < data_.entryCount; ++i) out.push_back(data_.entries[i].key);
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Two characters must follow: in "a%2" the test is 3 < 3, so the "%" is copied as it is.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hexValue(in[i + 1]);
      const int lo = hexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits, so decoded output is not decoded again: "%2541" becomes "%41", not
        // "A".
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

std::optional<AssetTable::Response> AssetTable::resolve(std::string_view requestPath) const {
  // Cut before decoding, so an encoded "%3F" stays part of the name instead of starting a query.
  std::string_view path = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percentDecode(path);
  if (decoded.empty())
    decoded = "index.html";
  else if (decoded.front() == '/')
    decoded.erase(0, 1);
  // One leading slash was removed above and is put back here, so "docs" and "/docs/" both give
  // "/docs". The candidates are then "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  const std::string key = "/" + decoded;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (!contains(candidate)) continue;
    std::optional<std::vector<std::uint8_t>> body = get(candidate);
    if (!body) continue;  // a body that does not decompress counts as absent
    return Response{candidate, std::move(*body), mimeTypeFor(candidate)};
  }
  return std::nullopt;
}

std::string_view mimeTypeFor(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(key.substr(dot + 1));
  // The cast to unsigned char is required, as std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Type {
    std::string_view ext;
    std::string_view mime;
  };
  static constexpr Type types[] = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"wasm", "application/wasm"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"otf", "font/otf"},
      {"ttf", "font/ttf"},          {"eot", "application/vnd.ms-fontobject"},
      {"txt", "text/plain"},        {"md", "text/markdown"},
      {"xml", "application/xml"},   {"sf2", "audio/x-soundfont"},
      {"sf3", "audio/x-soundfont"}, {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},
  };
  for (const Type& t : types) {
    if (t.ext == ext) return t.mime;
  }
  return "application/octet-stream";
}

}  // namespace VELMOR::SHELL

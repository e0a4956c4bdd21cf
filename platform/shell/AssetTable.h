#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VELMOR::SHELL {

// One file of the table: its key ("/index.html"), where its Brotli stream lies in the
// blob, and its uncompressed size.
struct AssetEntry {
  std::string_view key;
  std::uint32_t offset;
  std::uint32_t storedSize;
  std::uint32_t size;
};

// A content-security hash: "'sha256-<base64 of the SHA-256 of the file>'".
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view value;
};

// The generated, read-only data of one table (see cmake/AssetTable.cmake). The entries
// sit at the slots of a perfect hash: SipHash-1-3/128 of the key's bytes with keys
// (0, hashKey) gives h1, h2; the displacement pair (d1, d2) at (h1 >> 32) % pairs gives
// the slot (d2 + lo32(h1) * d1 + lo32(h2)) % entries, in wrapping 32-bit arithmetic.
struct AssetTableData {
  std::uint64_t hashKey;
  const std::array<std::uint32_t, 2>* displacements;
  std::size_t displacementCount;
  const AssetEntry* entries;
  std::size_t entryCount;
  const unsigned char* blob;
  const CspHash* scriptHashes;  // the ".js" files, ascending by key
  std::size_t scriptHashCount;
};

// The web user interface's files, compressed into the program. Constant data; safe to
// use from any thread. Nothing is cached: every lookup decompresses its entry anew.
class AssetTable {
 public:
  constexpr explicit AssetTable(const AssetTableData& data) : data_(data) {}

  // The uncompressed bytes of `key`, in a new buffer; nothing when the key is not in the
  // table or its body does not decompress to its recorded size.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::vector<std::string_view> keys() const;
  std::size_t size() const { return data_.entryCount; }

  std::span<const CspHash> scriptHashes() const { return {data_.scriptHashes, data_.scriptHashCount}; }
  // Hashes of a page's inline scripts. Pages get no content security policy, so their
  // inline scripts are not hashed: always nothing.
  std::optional<std::vector<std::string>> pageScriptHashes(std::string_view /*pageKey*/) const { return std::nullopt; }

  struct Response {
    std::string key;  // the entry that answered
    std::vector<std::uint8_t> body;
    std::string_view mimeType;
  };
  // Answers a request of a web view on the application's origin: `requestPath` is the
  // URL's path, a query or fragment is ignored. One trailing "/" is dropped, the path is
  // percent-decoded, the empty path means "index.html"; then the key, the key + ".html",
  // the key + "/index.html" and finally "/index.html" are tried in turn. Nothing when all
  // four are absent (not found).
  std::optional<Response> resolve(std::string_view requestPath) const;

  // The entry a key hashes to when it holds that key, else nullptr.
  const AssetEntry* find(std::string_view key) const;

 private:
  AssetTableData data_;
};

// The application's origin answers this path and everything below it itself (file bytes
// held for one fetch, desktop/shell/HeldBytes.h), never from a table. velmor_asset_gen
// refuses any file whose key starts with it, so no asset can sit behind that address or
// be reached through it by a fallback.
inline constexpr std::string_view kHeldBytesPath = "/velmor-held-bytes";

// The content type of an asset key, by its file extension (case-insensitive);
// "application/octet-stream" for what is unknown.
std::string_view mimeTypeFor(std::string_view key);

// The web user interface built into this program (library velmor_ui_assets).
const AssetTable& uiAssets();

}  // namespace VELMOR::SHELL

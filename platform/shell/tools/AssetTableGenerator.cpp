// velmor_asset_gen <input folder> <out.cpp> <out.bin> <function> [quality]
//
// Turns a folder (the web user interface's build output) into an asset table: every
// file becomes an entry keyed "/<path relative to the folder>", compressed as one
// Brotli stream into <out.bin> (identical files are stored once), and <out.cpp> defines
// `const VELMOR::SHELL::AssetTable& VELMOR::SHELL::<function>()` over the blob, which
// the build links in as the symbol velmor_assets_<function>_blob (cmake/AssetTable.cmake).

#include "shell/AssetTable.h"
#include "shell/SipHash.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using VELMOR::SHELL::sipHash13x128;

namespace {

struct File {
  std::string key;
  std::string content;
  std::uint32_t offset = 0;
  std::uint32_t storedSize = 0;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string compress(const std::string& data, int quality) {
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(data.size()), 64);
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, 24, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string scriptHash(const std::string& data) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64.data()) + "'";
}

std::string cppString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", u);
      out += buf;
    }
  }
  return out + "\"";
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct PerfectHash {
  std::uint64_t key = 0;
  std::vector<std::array<std::uint32_t, 2>> displacements;
  std::vector<std::size_t> slotToFile;
};

// Hash-and-displace: buckets of about five keys, largest first, each gets the first
// displacement pair that puts all its keys on free slots.
bool tryBuild(const std::vector<File>& files, std::uint64_t hashKey, PerfectHash& out) {
  const std::size_t n = files.size();
  const std::size_t buckets = (n + 4) / 5;
  struct Hashes {
    std::uint32_t g, f1, f2;
  };
  std::vector<Hashes> hashes(n);
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    const auto h = sipHash13x128(0, hashKey, files[i].key);
    hashes[i] = {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                 static_cast<std::uint32_t>(h.h2)};
    members[hashes[i].g % buckets].push_back(i);
  }
  std::vector<std::size_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
  out.key = hashKey;
  out.displacements.assign(buckets, {0, 0});
  out.slotToFile.assign(n, SIZE_MAX);
  std::vector<std::uint32_t> slots;
  for (const std::size_t b : order) {
    bool placed = members[b].empty();
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        slots.clear();
        bool ok = true;
        for (const std::size_t i : members[b]) {
          const std::uint32_t slot = static_cast<std::uint32_t>((d2 + hashes[i].f1 * d1 + hashes[i].f2) % n);
          if (out.slotToFile[slot] != SIZE_MAX || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(slot);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) out.slotToFile[slots[k]] = members[b][k];
        out.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

void writeFileAtomically(const fs::path& path, const std::string& content) {
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

int run(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::cerr << "usage: velmor_asset_gen <input folder> <out.cpp> <out.bin> <function> [quality]\n";
    return 2;
  }
  const fs::path input = argv[1];
  const std::string function = argv[4];
  const int quality = argc == 6 ? std::stoi(argv[5]) : 11;
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  if (!fs::is_directory(input)) throw std::runtime_error("not a folder: " + input.string());

  std::vector<File> files;
  for (const auto& item : fs::recursive_directory_iterator(input, fs::directory_options::follow_directory_symlink)) {
    if (!item.is_regular_file()) continue;
    std::string key = "/" + fs::relative(item.path(), input).generic_string();
    if (key.starts_with(VELMOR::SHELL::kHeldBytesPath))
      throw std::runtime_error(key + " is under " + std::string(VELMOR::SHELL::kHeldBytesPath) +
                               ", which the desktop answers itself: the file could never be served");
    files.push_back(File{std::move(key), readAll(item.path())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  std::string blob;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> stored;  // content -> (offset, size)
  for (File& f : files) {
    if (f.content.size() > UINT32_MAX) throw std::runtime_error("file too large: " + f.key);
    auto [it, fresh] = stored.try_emplace(f.content);
    if (fresh) {
      const std::string packed = compress(f.content, quality);
      if (blob.size() + packed.size() > UINT32_MAX) throw std::runtime_error("asset blob over 4 GiB");
      it->second = {static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(packed.size())};
      blob += packed;
    }
    f.offset = it->second.first;
    f.storedSize = it->second.second;
  }

  PerfectHash table;
  if (!files.empty()) {
    std::uint64_t seed = 0x76656c6d6f72ULL;
    bool built = false;
    for (int attempt = 0; attempt < 10000 && !built; ++attempt) built = tryBuild(files, splitmix(seed), table);
    if (!built) throw std::runtime_error("no perfect hash found");
  }

  const std::string blobSymbol = "velmor_assets_" + function + "_blob";
  std::ostringstream cpp;
  cpp << "// Generated by velmor_asset_gen from " << input.generic_string() << "; do not edit.\n"
      << "#include \"shell/AssetTable.h\"\n\n"
      << "extern \"C\" const unsigned char " << blobSymbol << "[];\n\n"
      << "namespace VELMOR::SHELL {\nnamespace {\n\n";
  if (!files.empty()) {
    cpp << "constexpr std::array<std::uint32_t, 2> kDisplacements[] = {\n";
    for (const auto& [d1, d2] : table.displacements) cpp << "    {" << d1 << "u, " << d2 << "u},\n";
    cpp << "};\n\nconstexpr AssetEntry kEntries[] = {\n";
    for (const std::size_t i : table.slotToFile) {
      const File& f = files[i];
      cpp << "    {std::string_view(" << cppString(f.key) << ", " << f.key.size() << "), " << f.offset << "u, "
          << f.storedSize << "u, " << f.content.size() << "u},\n";
    }
    cpp << "};\n\n";
  }
  std::vector<std::string> scripts;
  for (const File& f : files) {
    if (f.key.ends_with(".js")) scripts.push_back(scriptHash(f.content));
  }
  if (!scripts.empty()) {
    cpp << "constexpr CspHash kScriptHashes[] = {\n";
    for (const std::string& h : scripts) cpp << "    {CspHash::Kind::Script, " << cppString(h) << "},\n";
    cpp << "};\n\n";
  }
  cpp << "}  // namespace\n\nconst AssetTable& " << function << "() {\n"
      << "  static constexpr AssetTableData data{" << table.key << "ULL, "
      << (files.empty() ? "nullptr, 0, nullptr, 0"
                        : "kDisplacements, std::size(kDisplacements), kEntries, std::size(kEntries)")
      << ", " << blobSymbol << ", " << (scripts.empty() ? "nullptr, 0" : "kScriptHashes, std::size(kScriptHashes)")
      << "};\n  static const AssetTable table(data);\n  return table;\n}\n\n}  // namespace VELMOR::SHELL\n";

  writeFileAtomically(argv[3], blob);
  writeFileAtomically(argv[2], cpp.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "velmor_asset_gen: " << e.what() << "\n";
    return 1;
  }
}

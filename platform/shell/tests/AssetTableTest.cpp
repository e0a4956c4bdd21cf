#include "shell/AssetTable.h"
#include "shell/SipHash.h"

#include "TempDir.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

namespace VELMOR::SHELL {
const AssetTable& fixtureAssets();  // generated from fixtures/webroot by the build
}

using VELMOR::SHELL::AssetEntry;
using VELMOR::SHELL::AssetTable;
using VELMOR::SHELL::AssetTableData;
using VELMOR::SHELL::fixtureAssets;
using VELMOR::SHELL::mimeTypeFor;

namespace {

namespace fs = std::filesystem;

// The fixture folder as the files on disk: key -> bytes.
std::map<std::string, std::string> fixtureFiles() {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(VELMOR_FIXTURE_WEBROOT)) {
    if (!item.is_regular_file()) continue;
    files["/" + fs::relative(item.path(), VELMOR_FIXTURE_WEBROOT).generic_string()] =
        VELMOR::TEST::readFile(item.path().string());
  }
  return files;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// SipHash-1-3/128 as OpenSSL computes it, keyed by the 16 bytes k0 || k1 (little-endian).
std::array<std::uint8_t, 16> opensslSipHash13(std::uint64_t k0, std::uint64_t k1, const std::string& data) {
  std::array<std::uint8_t, 16> key{};
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<std::uint8_t>(k0 >> (8 * i));
    key[8 + i] = static_cast<std::uint8_t>(k1 >> (8 * i));
  }
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  std::size_t size = 16;
  unsigned int cRounds = 1;
  unsigned int dRounds = 3;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t("size", &size),
                               OSSL_PARAM_construct_uint("c-rounds", &cRounds),
                               OSSL_PARAM_construct_uint("d-rounds", &dRounds), OSSL_PARAM_construct_end()};
  std::array<std::uint8_t, 16> out{};
  std::size_t outLength = 0;
  const bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &outLength, out.size()) == 1;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  EXPECT_TRUE(ok && outLength == 16);
  return out;
}

TEST(SipHash, MatchesAnIndependentImplementation) {
  std::mt19937_64 rng(42);
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    for (const auto& [k0, k1] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {0, rng()}, {rng(), rng()}}) {
      const auto ours = VELMOR::SHELL::sipHash13x128(k0, k1, data);
      const auto theirs = opensslSipHash13(k0, k1, data);
      std::uint64_t h1 = 0;
      std::uint64_t h2 = 0;
      for (int i = 0; i < 8; ++i) {
        h1 |= static_cast<std::uint64_t>(theirs[i]) << (8 * i);
        h2 |= static_cast<std::uint64_t>(theirs[8 + i]) << (8 * i);
      }
      EXPECT_EQ(ours.h1, h1) << "length " << length;
      EXPECT_EQ(ours.h2, h2) << "length " << length;
    }
  }
}

TEST(AssetTable, HoldsEveryFileOfTheFolderByteForByte) {
  const auto files = fixtureFiles();
  ASSERT_GE(files.size(), 10u);
  std::vector<std::string_view> expectedKeys;
  for (const auto& [key, bytes] : files) {
    expectedKeys.push_back(key);
    const auto body = fixtureAssets().get(key);
    ASSERT_TRUE(body.has_value()) << key;
    EXPECT_EQ(text(*body), bytes) << key;
  }
  EXPECT_EQ(fixtureAssets().keys(), expectedKeys);
  // Identical files are stored once.
  EXPECT_EQ(fixtureAssets().find("/about-bg.png")->offset,
            fixtureAssets().find("/assets/about-bg-_AD2Tdnz.png")->offset);
}

TEST(AssetTable, ReportsAbsentKeysAbsent) {
  // Every slot holds an entry, so each of these lands on an occupied slot with another key.
  for (const char* key : {"/nope", "/INDEX.HTML", "index.html", "/index.html/", "/index.htm", "", "/", "/font",
                          "/assets/index-CwbUnBme.j", "/locales/de/common.json", "//index.html"}) {
    EXPECT_FALSE(fixtureAssets().get(key).has_value()) << key;
    EXPECT_FALSE(fixtureAssets().contains(key)) << key;
  }
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    const std::string key = "/x" + std::to_string(rng());
    ASSERT_FALSE(fixtureAssets().contains(key)) << key;
  }
}

TEST(AssetTable, ResolvesRequestPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/tuner", "/index.html"},
      {"/floating?payload=%7B%22a%22%3A1%7D", "/index.html"},
      {"/font/", "/index.html"},
      {"/locales/en/common.json", "/locales/en/common.json"},
      {"/locales/de/common.json", "/index.html"},
      {"/about", "/about.html"},
      {"/guide/", "/guide/index.html"},
      {"/guide", "/guide/index.html"},
      {"/notes/read%20me.txt", "/notes/read me.txt"},
      {"/assets/index-CwbUnBme.js?v=2#top", "/assets/index-CwbUnBme.js"},
      {"/%2", "/index.html"},
      {"/empty.txt", "/empty.txt"},
  };
  for (const auto& [request, key] : cases) {
    const auto response = fixtureAssets().resolve(request);
    ASSERT_TRUE(response.has_value()) << request;
    EXPECT_EQ(response->key, key) << request;
    EXPECT_EQ(text(response->body), text(*fixtureAssets().get(key))) << request;
  }
  const auto about = fixtureAssets().get("/about-bg.png");
  EXPECT_EQ(about, fixtureAssets().get("/assets/about-bg-_AD2Tdnz.png"));
}

TEST(AssetTable, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-CwbUnBme.js", "text/javascript"},
      {"/assets/index-B8pIjCRG.css", "text/css"},
      {"/locales/en/common.json", "application/json"},
      {"/about-bg.png", "image/png"},
      {"/icon.svg", "image/svg+xml"},
      {"/font/Bravura.woff2", "font/woff2"},
      {"/font/Bravura.woff", "font/woff"},
      {"/font/Bravura.otf", "font/otf"},
      {"/font/Bravura.eot", "application/vnd.ms-fontobject"},
      {"/font/Bravura-OFL.txt", "text/plain"},
      {"/soundfont/sonivox.sf2", "audio/x-soundfont"},
      {"/soundfont/LICENSE", "application/octet-stream"},
      {"/canon.gp", "application/octet-stream"},
      {"/A.PNG", "image/png"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& [key, mime] : cases) EXPECT_EQ(mimeTypeFor(key), mime) << key;
  EXPECT_EQ(fixtureAssets().resolve("/tuner")->mimeType, "text/html");
}

std::string opensslScriptHash(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char b64[128];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

TEST(AssetTable, CarriesTheScriptHashesInKeyOrder) {
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : fixtureFiles()) {
    if (key.ends_with(".js")) expected.push_back(opensslScriptHash(bytes));
  }
  ASSERT_EQ(expected.size(), 2u);
  std::vector<std::string> actual;
  for (const auto& hash : fixtureAssets().scriptHashes()) {
    EXPECT_EQ(hash.kind, VELMOR::SHELL::CspHash::Kind::Script);
    EXPECT_EQ(hash.value.size(), 53u);
    actual.emplace_back(hash.value);
  }
  EXPECT_EQ(actual, expected);
  EXPECT_FALSE(fixtureAssets().pageScriptHashes("/index.html").has_value());
}

TEST(AssetTable, BodyThatDoesNotDecompressIsAbsent) {
  std::string good(64, '\0');
  std::size_t goodSize = good.size();
  const std::string plain = "hello";
  ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &goodSize,
                                    reinterpret_cast<std::uint8_t*>(good.data())));
  const unsigned char garbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37};
  // A one-entry table: every key hashes to slot 0 whatever the displacement.
  static constexpr std::array<std::uint32_t, 2> pair[] = {{0, 0}};
  const struct {
    const unsigned char* blob;
    std::uint32_t storedSize;
    std::uint32_t size;
    bool found;
  } cases[] = {
      {reinterpret_cast<const unsigned char*>(good.data()), static_cast<std::uint32_t>(goodSize), 5, true},
      {reinterpret_cast<const unsigned char*>(good.data()), static_cast<std::uint32_t>(goodSize), 4, false},
      {reinterpret_cast<const unsigned char*>(good.data()), static_cast<std::uint32_t>(goodSize), 6, false},
      {reinterpret_cast<const unsigned char*>(good.data()), static_cast<std::uint32_t>(goodSize) - 1, 5, false},
      {garbage, sizeof garbage, 5, false},
  };
  for (const auto& c : cases) {
    const AssetEntry entry{"/a.txt", 0, c.storedSize, c.size};
    const AssetTable table(AssetTableData{12345, pair, 1, &entry, 1, c.blob, nullptr, 0});
    EXPECT_EQ(table.get("/a.txt").has_value(), c.found) << c.storedSize << "/" << c.size;
    EXPECT_EQ(table.resolve("/a.txt").has_value(), c.found);
    EXPECT_FALSE(table.get("/b.txt").has_value());
  }
  const AssetTable empty(AssetTableData{0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0});
  EXPECT_FALSE(empty.get("/index.html").has_value());
  EXPECT_FALSE(empty.resolve("/").has_value());
}

TEST(AssetTable, ProgramCarriesAStartPage) {
  const auto page = VELMOR::SHELL::uiAssets().resolve("/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->key, "/index.html");
#ifdef VELMOR_UI_PLACEHOLDER
  EXPECT_NE(text(page->body).find("Version " VELMOR_VERSION), std::string::npos);
#endif
}

}  // namespace

#include "UpdateSignature.h"

#include <sodium.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace VELMOR::SHELL {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// A file's text given either as is or base64-encoded as a whole (one line, no comment).
std::string unwrap(std::string_view text) {
  const std::string_view t = trim(text);
  if (!t.empty() && t.find('\n') == std::string_view::npos && !t.starts_with(kUntrusted)) {
    if (auto decoded = base64(t)) {
      std::string inner(decoded->begin(), decoded->end());
      if (inner.starts_with(kUntrusted)) return inner;
    }
  }
  return std::string(t);
}

// As minisign shows a key id: the 8 bytes read as a little-endian number, in upper-case
// hex without leading zeros.
std::string hexKeyId(const std::array<std::uint8_t, 8>& id) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | id[static_cast<std::size_t>(i)];
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
  return buf;
}

SignatureCheck refuse(std::string why) { return SignatureCheck{false, std::move(why), {}}; }

// `feed` hands every byte of the signed data to the callback it gets, in order.
SignatureCheck verify(std::string_view publicKey, std::string_view signature,
                      const std::function<bool(const std::function<void(std::span<const std::uint8_t>)>&)>& feed) {
  if (!sodiumReady()) return refuse("the signature library failed to initialise");
  std::string keyError;
  const auto key = parseMinisignPublicKey(publicKey, &keyError);
  if (!key) return refuse("no usable update public key: " + keyError);

  const std::string text = unwrap(signature);
  if (text.empty()) return refuse("the update has no signature");
  const auto part = lines(text);
  if (part.size() < 4 || !part[0].starts_with(kUntrusted) || !part[2].starts_with(kTrusted)) {
    return refuse("the update signature is not a minisign signature file");
  }
  const auto sig = base64(trim(part[1]));
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) return refuse("the update signature line is malformed");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd'))
    return refuse("the update signature uses an unknown algorithm");
  std::array<std::uint8_t, 8> keyId{};
  std::copy(sig->begin() + 2, sig->begin() + 10, keyId.begin());
  if (keyId != key->keyId) {
    return refuse("the update was signed with key " + hexKeyId(keyId) + ", not with the configured key " +
                  key->keyIdText());
  }
  const std::uint8_t* sigBytes = sig->data() + 10;
  const auto global = base64(trim(part[3]));
  if (!global || global->size() != crypto_sign_BYTES)
    return refuse("the update's trusted comment signature is malformed");

  bool verified = false;
  if (prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!feed([&](std::span<const std::uint8_t> chunk) {
          crypto_generichash_update(&state, chunk.data(), chunk.size());
        })) {
      return refuse("the update could not be read");
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    verified = crypto_sign_verify_detached(sigBytes, digest.data(), digest.size(), key->key.data()) == 0;
  } else {
    std::vector<std::uint8_t> all;
    if (!feed([&](std::span<const std::uint8_t> chunk) { all.insert(all.end(), chunk.begin(), chunk.end()); })) {
      return refuse("the update could not be read");
    }
    verified = crypto_sign_verify_detached(sigBytes, all.data(), all.size(), key->key.data()) == 0;
  }
  if (!verified) return refuse("the update's signature does not verify against the configured public key");

  const std::string_view comment = part[2].substr(kTrusted.size());
  std::vector<std::uint8_t> signedComment(sigBytes, sigBytes + crypto_sign_BYTES);
  signedComment.insert(signedComment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signedComment.data(), signedComment.size(), key->key.data()) != 0) {
    return refuse("the update's trusted comment does not verify against the configured public key");
  }
  return SignatureCheck{true, {}, std::string(comment)};
}

}  // namespace

std::string MinisignPublicKey::keyIdText() const { return hexKeyId(keyId); }

std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<MinisignPublicKey> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  const std::string file = unwrap(text);
  const auto part = lines(file);
  std::string_view keyLine;
  if (part.size() == 1 && !part[0].starts_with(kUntrusted))
    keyLine = part[0];
  else if (part.size() >= 2 && part[0].starts_with(kUntrusted))
    keyLine = part[1];
  else
    return fail("not a minisign public key");
  const auto bytes = base64(trim(keyLine));
  if (!bytes || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return fail("the key line is malformed");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the key is not an Ed25519 key");
  MinisignPublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.keyId.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

SignatureCheck verifyMinisign(std::string_view publicKey, std::string_view signature,
                              std::span<const std::uint8_t> data) {
  return verify(publicKey, signature, [&](const auto& sink) {
    sink(data);
    return true;
  });
}

SignatureCheck verifyMinisignFile(std::string_view publicKey, std::string_view signature, const std::string& path) {
  return verify(publicKey, signature, [&](const auto& sink) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::uint8_t> buffer(1 << 16);
    bool ok = true;
    while (true) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return ok;
  });
}

}  // namespace VELMOR::SHELL

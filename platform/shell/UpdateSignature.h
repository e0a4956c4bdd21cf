#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace VELMOR::SHELL {

// An Ed25519 public key in minisign form.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
  std::string keyIdText() const;  // as minisign shows it: upper-case hex, no leading zeros
};

// Reads a public key given as the two-line public-key file ("untrusted comment: ..."
// then the key line), as that file base64-encoded as a whole (the form of the
// updater's key setting, 152 characters), or as the bare key line. Nothing, with
// `error` set, when it is none of these.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text, std::string* error = nullptr);

struct SignatureCheck {
  bool valid = false;
  std::string error;           // why the signature was refused
  std::string trustedComment;  // the signed comment, once it verified
};

// Verifies a minisign signature file's text (the four-line .minisig file, or that file
// base64-encoded as a whole) over exactly `data`: the key id must be the key's, the
// Ed25519 signature must verify over the bytes (or over their BLAKE2b-512 digest for
// prehashed "ED" signatures), and the global signature must verify over the signature
// and the trusted comment, so an edited comment is refused too. Call it on the
// downloaded package before anything of it is unpacked or run.
SignatureCheck verifyMinisign(std::string_view publicKey, std::string_view signature,
                              std::span<const std::uint8_t> data);

// The same over the bytes of the file at `path`, read in one pass.
SignatureCheck verifyMinisignFile(std::string_view publicKey, std::string_view signature, const std::string& path);

}  // namespace VELMOR::SHELL

#pragma once

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The stored form of a remote-control token: "$kelvarin-token$v=1$" and 64 hex digits, the
// keyed BLAKE2b-256 of the token (libsodium's generic hash). A token is 256 random bits, not a
// password: no guess can reach it, so a slow hash buys nothing and a fast one lets every check
// run at once, with no queue a stranger can fill. The key is fixed and public, for domain
// separation only (this hash is of a kelvarin token and nothing else); the secret is the token.
// Header-only on libsodium alone, so kelvarin-passwd makes the very form the panel checks.
inline constexpr std::string_view kTokenDigestHead = "$kelvarin-token$v=1$";
inline constexpr std::string_view kTokenDigestKey = "kelvarin remote-control token v1";
using TokenDigest = std::array<unsigned char, crypto_generichash_BYTES>;

inline TokenDigest tokenDigest(std::string_view token) {
  static_assert(kTokenDigestKey.size() >= crypto_generichash_KEYBYTES_MIN);
  TokenDigest out{};
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), reinterpret_cast<const unsigned char*>(kTokenDigestKey.data()),
                     kTokenDigestKey.size());
  return out;
}

// The stored text for `token`.
inline std::string tokenDigestText(std::string_view token) {
  TokenDigest digest = tokenDigest(token);
  std::array<char, crypto_generichash_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  sodium_memzero(digest.data(), digest.size());
  return std::string(kTokenDigestHead) + hex.data();
}

// The digest a stored text holds; empty when the text is not of this form.
inline std::optional<TokenDigest> storedTokenDigest(std::string_view stored) {
  if (!stored.starts_with(kTokenDigestHead) ||
      stored.size() != kTokenDigestHead.size() + crypto_generichash_BYTES * 2) {
    return std::nullopt;
  }
  const std::string_view hex = stored.substr(kTokenDigestHead.size());
  TokenDigest digest{};
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(digest.data(), digest.size(), hex.data(), hex.size(), nullptr, &length,
                     &end) != 0 ||
      length != digest.size() || end != hex.data() + hex.size()) {
    return std::nullopt;
  }
  return digest;
}

// Whether `token` is the one `stored` was made from, compared in constant time.
inline bool tokenMatches(const TokenDigest& stored, std::string_view token) {
  TokenDigest got = tokenDigest(token);
  const bool same = sodium_memcmp(got.data(), stored.data(), got.size()) == 0;
  sodium_memzero(got.data(), got.size());
  return same;
}

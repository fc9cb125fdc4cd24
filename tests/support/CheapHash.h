#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <QByteArray>
#include <array>

// A libsodium argon2id hash of the password at the lowest cost, so a test can make its own
// without waiting on the real one's.
inline QByteArray cheapHash(const QByteArray& password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  EXPECT_GE(sodium_init(), 0);
  EXPECT_EQ(crypto_pwhash_str(out.data(), password.constData(),
                              static_cast<unsigned long long>(password.size()),
                              crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
            0);
  return QByteArray(out.data());
}

// A hash at kelvarin-passwd's memory cost, `passes` times over it (its own cost is the
// interactive limit's passes): a check then takes as long as the panel's, or longer.
inline QByteArray costlyHash(const QByteArray& password,
                             unsigned long long passes = crypto_pwhash_OPSLIMIT_INTERACTIVE) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  EXPECT_GE(sodium_init(), 0);
  EXPECT_EQ(crypto_pwhash_str(out.data(), password.constData(),
                              static_cast<unsigned long long>(password.size()), passes,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0);
  return QByteArray(out.data());
}

#include <gtest/gtest.h>

#include "support/Pty.h"

// The fixture itself: bytes written to the slave arrive unchanged at the master.
TEST(PtyPair, SlaveToMasterIsTransparent) {
  PtyPair pty;
  const PtyPair::Bytes sent{0x0A, 0x0D, 0x00, 0xFF, 0x11, 0x13};
  ASSERT_EQ(::write(pty.slaveFd(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(pty.read(sent.size()), sent);
}

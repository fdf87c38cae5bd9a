/*
 * Pins the string hash to exact values.
 */
#include <gtest/gtest.h>

#include "str.h"
#include "template/bhash"

TEST(Smoke, HashWorkedValues) {
  EXPECT_EQ(string("abc").hash(), 29798);
  // This is 0x61626364, the four ASCII codes in order.
  EXPECT_EQ(string("abcd").hash(), 1633837924);
  EXPECT_EQ(static_cast<unsigned>(string("abcdefgh").hash()), 2358615716u);
}

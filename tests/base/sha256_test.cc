// The digest against published vectors and against lengths on either side
// of the block and padding boundaries (55, 56, 63, 64 and 119 bytes), where
// the padding takes one block or two.
#include "sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row pairs a message with its expected lowercase hex digest; the message is a std::string, so
// its length travels with it.
struct digest_case {
  std::string input;
  const char* hex;
};

TEST(Sha256, KnownDigests) {
  // Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 = 64 fills one
  // block, 56 spills into a second, and 119 + 9 = 128 fills two exactly.
  const digest_case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'x'),
       "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'),
       "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(63, 'x'),
       "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {std::string(64, 'x'),
       "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {std::string(119, 'x'),
       "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure names the row by length, as an input may run to a million bytes; two rows share 56,
  // told apart by their digests.
  for (const digest_case& c : cases)
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.size() << " bytes";
}

TEST(Sha256, BytesAfterNulCount) {
  // Without the count 3, construction would stop at the NUL and leave just "a", making both
  // digests equal.
  std::string with_nul("a\0b", 3);
  EXPECT_NE(sha256_hex(with_nul), sha256_hex("a"));
}

}  // namespace

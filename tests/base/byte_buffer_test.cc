// The answers' byte buffer: values in a stream's text, growth, search, and
// the stream that writes into it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "buffer_stream.h"
#include "byte_buffer.h"
#include "str.h"

namespace {

// An unscoped enumerator is written as a number. 70000 does not fit in 16 bits, so it shows
// whether the value was narrowed on the way.
enum plain_enum { first_value = 0, far_value = 70000 };

// Each value written to a buffer and to a standard stream with default
// settings: the bytes must be the same.
template <class T>
void expect_stream_text(const T& value) {
  // Both sinks are new for each value, so no earlier byte or format setting can hide a difference.
  byte_buffer b;
  b << value;
  std::ostringstream s;
  s << value;
  EXPECT_EQ(b.str(), s.str());
}

TEST(ByteBufferText, ValuesAsAStreamWritesThem) {
  // 99 and 100 sit where the digit count changes. INT_MIN has no positive counterpart in int, so
  // its digits cannot come from negating it in that type.
  for (int v : {0, 7, -7, 10, 99, 100, -100, INT_MAX, INT_MIN})
    expect_stream_text(v);
  for (long v : {0L, 1234567890123L, -1234567890123L, LONG_MAX, LONG_MIN})
    expect_stream_text(v);
  for (long long v : {LLONG_MAX, LLONG_MIN, -1LL}) expect_stream_text(v);
  for (unsigned long long v : {0ULL, 10ULL, ULLONG_MAX}) expect_stream_text(v);
  expect_stream_text(static_cast<unsigned>(UINT_MAX));
  expect_stream_text(static_cast<unsigned long>(ULONG_MAX));
  expect_stream_text(static_cast<short>(-32768));
  expect_stream_text(true);
  expect_stream_text(false);
  expect_stream_text(far_value);
  expect_stream_text(first_value);
  // The zero byte has to count as one written character, and '\xc8' is negative where char is
  // signed.
  for (char c : {'a', '\0', '\n', '\xc8'}) expect_stream_text(c);
  // Both explicitly signed char types are written as characters: 's' gives "s", not "115".
  expect_stream_text(static_cast<signed char>('s'));
  expect_stream_text(static_cast<unsigned char>(0xe9));
  // A stream's default is six significant digits, so 123456.0 stays "123456" while 1234567.0
  // becomes "1.23457e+06". Negative zero keeps its sign.
  for (double d : {0.0, -0.0, 3.0, 0.1, 1.0 / 3, 123456.0, 1234567.0, 1e20,
                   1.5e-7, -2.5, std::numeric_limits<double>::infinity()})
    expect_stream_text(d);
  expect_stream_text(0.25f);
  expect_stream_text("text");
  // The length 3 keeps the bytes after the zero; without it the string would end at "a".
  expect_stream_text(std::string("a\0b", 3));
}

TEST(ByteBufferText, OurStringsOfEveryShape) {
  // Flat, a concatenation, a substring of one, and empty.
  string flat("flat text");
  string joined = string("left|") + string("mid\0dle", 7) +
                  string("|right");
  // The joined text has 5 + 7 + 6 = 18 characters. Dropping two at each end leaves 14, so the
  // substring covers parts of all three pieces and the zero byte.
  string inner = joined.substring(2, joined.length() - 4);
  byte_buffer b;
  b << flat << '/' << joined << '/' << inner << '/' << string() << '/';
  std::ostringstream s;
  s << flat << '/' << joined << '/' << inner << '/' << string() << '/';
  EXPECT_EQ(b.str(), s.str());
  EXPECT_EQ(str_of(b), str_of(s.str()));
}

TEST(ByteBuffer, GrowsKeepsAndHandsBackItsBytes) {
  byte_buffer b;
  EXPECT_TRUE(b.empty());
  std::string expected;
  // Past several doublings, a byte and a run at a time.
  for (int i = 0; i < 5000; i++) {
    char c = static_cast<char>('a' + i % 26);
    b.push_back(c);
    expected += c;
    // Runs are added at i = 0, 1000, 2000, 3000 and 4000, which makes 5000 + 5 * 777 = 8885 bytes
    // in all.
    if (i % 1000 == 0) {
      std::string run(777, static_cast<char>('0' + i / 1000));
      b << run;
      expected += run;
    }
  }
  EXPECT_EQ(b.size(), expected.size());
  EXPECT_EQ(b.str(), expected);

  byte_buffer moved(std::move(b));
  EXPECT_EQ(moved.str(), expected);
  // The moved-from buffer must be empty and writable, which is more than the standard library
  // promises for its own moved-from types.
  EXPECT_TRUE(b.empty());
  b << "again";
  EXPECT_EQ(b.str(), "again");
  // The target still holds "again"; move assignment has to replace it, not append to it.
  b = std::move(moved);
  EXPECT_EQ(b.str(), expected);

  b.clear();
  EXPECT_TRUE(b.empty());
  b << 42;
  EXPECT_EQ(b.str(), "42");
  b.release();
  EXPECT_EQ(b.size(), 0u);
  b << "after release";
  EXPECT_EQ(b.str(), "after release");
}

TEST(ByteBuffer, FindsABytePattern) {
  byte_buffer b;
  b << "HTTP/1.0 200 Ok\nServer: x\n\r\nbody\n\r\n";
  const char* end = "\n\r\n";
  EXPECT_EQ(b.find(end, 3), 25u);
  // Searching from 26, one past the first match, finds the second. The result counts from the
  // start of the buffer, not from the given offset.
  EXPECT_EQ(b.find(end, 3, 26), 32u);
  // The buffer has 35 bytes, so only two are left from 33, fewer than the pattern needs.
  EXPECT_EQ(b.find(end, 3, 33), byte_buffer::npos);
  EXPECT_EQ(b.find("Ok", 2), 13u);
  EXPECT_EQ(b.find("nowhere", 7), byte_buffer::npos);
  EXPECT_EQ(b.find("y\n\r\n", 4), 31u);  // at the very end
  byte_buffer empty;
  EXPECT_EQ(empty.find(end, 3), byte_buffer::npos);
  byte_buffer nul;
  nul << std::string("a\0b\0c", 5);
  // The zero at index 1 is followed by 'b', so the search has to go on to the one at 3.
  EXPECT_EQ(nul.find("\0c", 2), 3u);
}

TEST(BufferStream, StreamWritesLandInTheBuffer) {
  byte_buffer b;
  b << "before:";
  {
    // The inner scope destroys the stream before the buffer is written to directly again, so
    // nothing the stream still holds can land after ":after".
    buffer_stream s(b);
    s << 12 << ' ' << 2.5 << std::endl << std::string(3000, 'x');
    s.put('!');
  }
  b << ":after";
  EXPECT_EQ(b.str(), "before:12 2.5\n" + std::string(3000, 'x') + "!:after");
}

}  // namespace

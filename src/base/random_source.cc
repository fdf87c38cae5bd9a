/*
 * Draws random bytes from the kernel, with getrandom first and the device file for whatever is
 * left; the integer and hex helpers both go through random_bytes, which CHECKs that the buffer was
 * filled.
 */
#include "random_source.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "check.h"

namespace {

// Reads n bytes from /dev/urandom; false when it cannot.
bool from_device(unsigned char* p, std::size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, p + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return done == n;
}

}  // namespace

void random_bytes(void* buf, std::size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(p + done, n - done, 0);
    // A signal that interrupts the call is no failure; the same stretch is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done == n) return;
  CHECK(from_device(p + done, n - done),
        "Cannot read the system's random source.");
}

std::uint64_t random_u64() {
  std::uint64_t v;
  random_bytes(&v, sizeof v);
  return v;
}

std::string random_hex(std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string bytes(n, '\0');
  random_bytes(&bytes[0], n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : bytes) {
    // High half first: the byte 0x3f gives "3f", so n bytes make 2 * n characters.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Secrets and unguessable numbers from the operating system's random source.
#ifndef ANTICHESS_RANDOM_SOURCE_H
#define ANTICHESS_RANDOM_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Fills buf with n bytes from the system's random source (getrandom, else
// /dev/urandom). A source that cannot be read is a fatal check: nothing
// may go on with a guessable secret.
void random_bytes(void* buf, std::size_t n);

// A 64-bit number from the random source.
std::uint64_t random_u64();

// n random bytes as 2n lower-case hexadecimal digits.
std::string random_hex(std::size_t n);

#endif

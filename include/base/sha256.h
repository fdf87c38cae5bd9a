// The SHA-256 digest, for keeping secrets (the seats' keys) only as their
// digests.
#ifndef ANTICHESS_SHA256_H
#define ANTICHESS_SHA256_H

#include <cstddef>
#include <string>

// The 32-byte digest of n bytes at data.
void sha256(const void* data, std::size_t n, unsigned char digest[32]);
// The digest of text in 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string& text);

#endif

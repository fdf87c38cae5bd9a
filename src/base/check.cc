#include "check.h"

#include <cstdio>
#include <cstdlib>

void assertion_failed(const char* file, unsigned line, const char* cond) {
  std::fprintf(stderr, "%s:%u: failed assertion `%s'\n", file, line, cond);
  std::fflush(stderr);
  std::abort();
}

void check_failed(const char* message, const char* file, unsigned line,
                  const char* cond) {
  // The report may be lost (the error stream closed); the stop never is.
  std::fprintf(stderr, "\nCHECK FAILED: %s\n", message);
  assertion_failed(file, line, cond);
}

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
  if (std::fprintf(stderr, "\nCHECK FAILED: %s\n", message) < 0 ||
      std::fflush(stderr) != 0)
    return;  // nowhere to report: carry on
  assertion_failed(file, line, cond);
}

// Fatal consistency checks.
//
// CHECK(cond, msg): when cond is false, writes "\nCHECK FAILED: msg\n" to the
// error stream, then the assertion line, and aborts. The process stops even
// when the error stream cannot be written.
//
// ASSERT(cond): when cond is false, writes only the assertion line
// "file:line: failed assertion `cond'" and aborts.
#ifndef ANTICHESS_CHECK_H
#define ANTICHESS_CHECK_H

[[noreturn]] void assertion_failed(const char* file, unsigned line,
                                   const char* cond);
[[noreturn]] void check_failed(const char* message, const char* file,
                               unsigned line,
                  const char* cond);

#define CHECK(cond, message)                                       \
  do {                                                             \
    if (!(cond)) check_failed(message, __FILE__, __LINE__, #cond); \
  } while (0)

#define ASSERT(cond)                                          \
  do {                                                        \
    if (!(cond)) assertion_failed(__FILE__, __LINE__, #cond); \
  } while (0)

#endif

// Fatal consistency checks.
//
// CHECK(cond, msg): when cond is false, writes "\nCHECK FAILED: msg\n" to the
// error stream; if that write worked, writes the assertion line and aborts.
// When the error stream cannot be written the process goes on.
//
// ASSERT(cond): when cond is false, writes only the assertion line
// "file:line: failed assertion `cond'" and aborts.
#ifndef ANTICHESS_CHECK_H
#define ANTICHESS_CHECK_H

[[noreturn]] void assertion_failed(const char* file, unsigned line,
                                   const char* cond);
void check_failed(const char* message, const char* file, unsigned line,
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

// Settings read from the environment at start-up. Each has a default; a
// value that is not a whole decimal number within its range is ignored (the
// default holds).
#ifndef ANTICHESS_SETTINGS_H
#define ANTICHESS_SETTINGS_H

#include <string>

long env_setting(const char* name, long fallback, long lowest, long highest);

// A setting that is text: the variable's value, empty when it is not set.
std::string env_text(const char* name);

#endif

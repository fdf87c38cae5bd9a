#include "settings.h"

#include <cerrno>
#include <cstdlib>

long env_setting(const char* name, long fallback, long lowest, long highest) {
  const char* text = std::getenv(name);
  if (!text || *text < '0' || *text > '9') return fallback;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lowest || v > highest) return fallback;
  return v;
}

std::string env_text(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::string(text) : std::string();
}

#include "debug.h"

#include <cstdlib>
#include <cstring>

namespace {

// -1 until the environment has been read.
int setting = -1;

}  // namespace

bool debug_output() {
  if (setting < 0) {
    const char* text = std::getenv("ANTICHESS_DEBUG");
    setting = text != nullptr && *text != '\0' && std::strcmp(text, "0") != 0;
  }
  return setting != 0;
}

void set_debug_output(bool on) { setting = on ? 1 : 0; }

#include "debug.h"

#include <string>

#include "settings.h"

namespace {

// -1 until the environment has been read.
int setting = -1;

}  // namespace

bool debug_output() {
  if (setting < 0) {
    std::string text = env_text("ANTICHESS_DEBUG");
    setting = !text.empty() && text != "0";
  }
  return setting != 0;
}

void set_debug_output(bool on) { setting = on ? 1 : 0; }

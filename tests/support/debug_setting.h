// Test support: the debug setting turned on or off for a scope.
#ifndef ANTICHESS_TESTS_DEBUG_SETTING_H
#define ANTICHESS_TESTS_DEBUG_SETTING_H

#include "debug.h"

class debug_setting {
 public:
  explicit debug_setting(bool on) : was_(debug_output()) {
    set_debug_output(on);
  }
  ~debug_setting() { set_debug_output(was_); }
  debug_setting(const debug_setting&) = delete;
  debug_setting& operator=(const debug_setting&) = delete;

 private:
  bool was_;
};

#endif

// The debug setting: whether diagnostics that grow with traffic (traces of
// requests, refused moves, the computer's search) are written. Off unless
// the environment variable ANTICHESS_DEBUG is set to something other than
// empty or "0"; read once, on first use (the server asks at start-up).
#ifndef ANTICHESS_DEBUG_H
#define ANTICHESS_DEBUG_H

bool debug_output();
// Replaces the setting from now on, whatever the environment says (for
// tests and programs linking the library).
void set_debug_output(bool on);

#endif

// Placeholder bodies, replaced by the real code.
#include "html_escape.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

string html_escape(string s) { NOT_BUILT_YET(); return s; }

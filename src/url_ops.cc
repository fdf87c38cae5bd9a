// Placeholder bodies, replaced by the real code.
#include "url_ops.h"
#include "check.h"

// The condition is the constant false, so the check fails whatever the arguments of the function
// that uses it.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

string extract_pathname(string) { NOT_BUILT_YET(); return string(); }
string extract_query(string) { NOT_BUILT_YET(); return string(); }
string first_component(string) { NOT_BUILT_YET(); return string(); }
string rest_components(string) { NOT_BUILT_YET(); return string(); }
string last_component(string) { NOT_BUILT_YET(); return string(); }
string extension(string) { NOT_BUILT_YET(); return string(); }
bool unescape_uri(string, string&) { NOT_BUILT_YET(); return false; }
// Gives s back unchanged and without a CHECK, unlike the other functions here, reserved characters
// included.
string escape_uri(string s) { return s; }
map<string, string>* parse_query(string) { NOT_BUILT_YET(); return 0; }
string safeify_filename(string) { NOT_BUILT_YET(); return string(); }

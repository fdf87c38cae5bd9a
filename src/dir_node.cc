// Placeholder bodies, replaced by the real code.
#include "dir_node.h"
#include "http_response.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

// Each node gets a map of its own from the heap, held by pointer, and keeps base for base_uri.
dir_node::dir_node(string base) : children(new map<string, web_node*>(10)), base_uri_(base) {}
http_response* dir_node::get(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
generator<web_node*>* dir_node::descendants() { NOT_BUILT_YET(); return 0; }
http_response* dir_node::get_self(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
// Has no CHECK in its way, as it needs only what the constructor stored.
string dir_node::base_uri() const { return base_uri_; }
bool dir_node::add(string, web_node*) { NOT_BUILT_YET(); return false; }
bool dir_node::remove(string) { NOT_BUILT_YET(); return false; }
bool dirgen::get(web_node*&) { NOT_BUILT_YET(); return false; }

// Placeholder bodies, replaced by the real code.
#include "http_server.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

server::server(int) : descriptor(-1) { NOT_BUILT_YET(); }
int server::accept() { NOT_BUILT_YET(); return -1; }
void server::close() { NOT_BUILT_YET(); }
http_server::http_server(int port, web_node* root) : listener(new server(port)), root(root), debug_(false) {}
void http_server::handle_one() { NOT_BUILT_YET(); }
int http_server::file_descriptor() const { return listener->file_descriptor(); }
void http_server::close() { listener->close(); }

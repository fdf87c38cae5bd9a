#include "web_node.h"

// A node without children: a page or a file.
generator<web_node*>* web_node::descendants() {
  return new null_generator<web_node*>;
}

bool web_node::ready_for(string) { return true; }

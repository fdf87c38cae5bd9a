// A web node with named children: routes a request by its first path
// component and lists its children.
#include "dir_node.h"

#include "html_escape.h"
#include "http_response.h"
#include "url_ops.h"

dir_node::dir_node(string base)
    : children(new map<string, web_node*>(10)), base_uri_(base) {}

// An empty path means this node itself; otherwise the first component picks the child, which gets
// the rest of the URI and routes it in the same way.
http_response* dir_node::get(string uri, request* req) {
  string path = extract_pathname(uri);
  if (path.length() == 0) return get_self(extract_query(uri), req);
  // The name is compared as received, without percent-decoding.
  string name = first_component(path);
  web_node* child;
  if (children->find(name, child))
    return child->get(rest_components(uri), req);
  // The name comes from the request, so it is escaped before it goes into the page.
  return new error_response(
      status_not_found, string("Component not found: ") + html_escape(name));
}

// Follows the same route as get, so the answer is that of the node that would serve the URI. The
// listing and the not-found answer wait for nothing, hence true.
bool dir_node::ready_for(string uri) {
  string path = extract_pathname(uri);
  if (path.length() == 0) return true;
  web_node* child;
  if (children->find(first_component(path), child))
    return child->ready_for(rest_components(uri));
  return true;
}

// Yields the direct children only; it does not go down into them.
generator<web_node*>* dir_node::descendants() {
  return new dirgen(children->mappings());
}

http_response* dir_node::get_self(string, request*) {
  string page = "<head><title>Directory Node</title>\n";
  page = page + "<body><h1>Directory:</h1>\n <ul>\n";
  generator<string>* names = children->keys();
  string name;
  while (names->get(name))
    page = page + "<li><a href=\"" + base_uri_ + "/" + name + "\">" + name +
           "</a>\n";
  page = page + "</ul>\n";
  return new simple_response(page, true);
}

string dir_node::base_uri() const { return base_uri_; }

// A name already taken is refused and its child stays in place.
bool dir_node::add(string name, web_node* child) {
  if (children->contains(name)) return false;
  children->add(name, child);
  children->allowAutoResize();
  return true;
}

// The child is only taken out of the map; it is not deleted here.
bool dir_node::remove(string name) {
  web_node* old;
  return children->remove(name, old);
}

bool dirgen::get(web_node*& out) {
  string name;
  if (!names_->get(name)) return false;
  // value() belongs to the key just fetched, so it is read after get has succeeded.
  out = names_->value();
  return true;
}

// A web node with named children, routed by the first path component.
#ifndef ANTICHESS_DIR_NODE_H
#define ANTICHESS_DIR_NODE_H

#include "web_node.h"

class dir_node : public web_node {
 public:
  explicit dir_node(string base_uri);
  // A copy would share the child table, so that adding to one changes both.
  dir_node(const dir_node&) = delete;
  dir_node& operator=(const dir_node&) = delete;
  http_response* get(string uri, request* req) override;
  generator<web_node*>* descendants() override;
  // Asks the child that uri leads to.
  bool ready_for(string uri) override;
  virtual http_response* get_self(string query, request* req);
  virtual string base_uri() const;

  bool add(string name, web_node* child);
  bool remove(string name);

 protected:
  map<string, web_node*>* children;
  string base_uri_;
};

// Walks a directory's children in the table's visit order.
class dirgen : public generator<web_node*> {
 public:
  explicit dirgen(mapping_generator<string, web_node*>* names)
      : names_(names) {}
  bool get(web_node*& out) override;

 private:
  mapping_generator<string, web_node*>* names_;
};

#endif

// Serves the plain files directly inside one folder (piece images and the
// help page), with caching headers.
#ifndef ANTICHESS_ASSET_NODE_H
#define ANTICHESS_ASSET_NODE_H

#include "web_node.h"

class asset_node : public web_node {
 public:
  // folder: absolute path of the folder, without a trailing '/'.
  explicit asset_node(string folder);
  http_response* get(string uri, request* req) override;

  // True for a name made only of A-Z a-z 0-9 _ . - that does not start with
  // '.' and holds no "..".
  static bool safe_name(string name);
  // The content type served for a file name, or "" for names not served.
  static string type_of(string name);

 private:
  string folder_;
  map<string, string>* files_;  // file name -> contents, read on first use
};

#endif

// The server: antichess PORT BASE_URL. Serves requests one at a time for
// as long as the process lives.
#include <gc.h>

#include <cstdlib>
#include <iostream>

#include "asset_node.h"
#include "config.h"
#include "http_server.h"
#include "top_node.h"

int main(int argc, char** argv) {
  GC_INIT();
  if (argc != 3) {
    std::cerr << "Usage: " << argv[0] << " port my_url_with_slash" << std::endl;
    return 1;
  }
  int port = std::atoi(argv[1]);
  top_node* root = new top_node(argv[2], ANTICHESS_ASSET_BASE);
  // The images and the help page are served by this same server when the
  // asset base is the site's own /assets/.
  if (string(ANTICHESS_ASSET_BASE) == "/assets/")
    root->add("assets", new asset_node(ANTICHESS_ASSET_DIR));
  http_server* server = new http_server(port, root);
  for (;;) server->handle_one();
}

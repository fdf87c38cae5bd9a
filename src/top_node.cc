// Placeholder bodies, replaced by the real code.
#include "top_node.h"
#include "http_response.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

// Hands base on to dir_node and keeps asset in asset_base_; open_games is created here, so the map
// exists as soon as the node does.
top_node::top_node(string base, string asset)
    : dir_node(base), open_games(new map<string, open>(0)), game_number_seed(666), asset_base_(asset) {}
http_response* top_node::get(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
http_response* top_node::get_self(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
http_response* top_node::welcome(map<string, string>*) { NOT_BUILT_YET(); return 0; }

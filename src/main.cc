// The server: antichess PORT BASE_URL. Serves requests for as long as the
// process lives; the computer's searches run in worker processes beside it.
#include <gc.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "asset_node.h"
#include "config.h"
#include "debug.h"
#include "game_journal.h"
#include "http_server.h"
#include "search_pool.h"
#include "settings.h"
#include "top_node.h"

namespace {

// Searches at once: the environment's ANTICHESS_MAX_SEARCHES, else the
// build's setting, where 0 means one per processor.
int max_searches() {
  long n = env_setting("ANTICHESS_MAX_SEARCHES", ANTICHESS_MAX_SEARCHES, 0,
                       1024);
  if (n <= 0) n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(n);
}

// The port: decimal digits only, 1 to 65535; false for anything else.
bool parse_port(const char* text, int& port) {
  long value = 0;
  if (*text == '\0') return false;
  for (const char* c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > 65535) return false;
  }
  if (value < 1) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  GC_INIT();
  int port = 0;
  if (argc != 3 || !parse_port(argv[1], port)) {
    std::cerr << "Usage: " << argv[0] << " port my_url_with_slash" << std::endl;
    return 1;
  }
  top_node* root = new top_node(argv[2], ANTICHESS_ASSET_BASE);
  // The images and the help page are served by this same server when the
  // asset base is the site's own /assets/.
  if (string(ANTICHESS_ASSET_BASE) == "/assets/")
    root->add("assets", new asset_node(ANTICHESS_ASSET_DIR));
  // Games are let go an hour after their result, or after a day without a
  // request; the root looks for them a tenth as often (1 s to a minute).
  long long decided_ms =
      env_setting("ANTICHESS_RETIRE_DECIDED", 3600, 0, 100L * 24 * 3600) *
      1000LL;
  long long idle_ms =
      env_setting("ANTICHESS_RETIRE_IDLE", 24 * 3600, 1, 100L * 24 * 3600) *
      1000LL;
  root->retire_after(decided_ms, idle_ms);
  http_server* server = new http_server(port, root);
  server->tick_every(
      std::min(60000LL, std::max(1000LL, std::min(decided_ms, idle_ms) / 10)),
      root);
  // Traces of requests and answers go with the other diagnostics.
  server->debug(debug_output());
  event_loop::set_current(server);
  search_pool::set_current(new search_pool(server, max_searches()));
  // Each game keeps its journal in the data folder's games/, and the games
  // found there are served again; a computer to move thinks at once, so
  // the searches' pool comes first.
  if (env_setting("ANTICHESS_JOURNAL", 1, 0, 1) == 1) {
    journal_shelf* shelf = new journal_shelf(
        "games", env_setting("ANTICHESS_KEEP_FINISHED", 1, 0, 1) == 1);
    shelf->sync_with(server);
    root->keep_games_in(shelf);
    root->recover_games();
  }
  server->run();
}

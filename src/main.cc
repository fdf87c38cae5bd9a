// The server: antichess PORT BASE_URL (or antichess --version). Checks its
// environment's settings, writes those in force, serves requests until
// SIGTERM or SIGINT, then stops in order and exits 0; the computer's
// searches run in worker processes beside it.
#include <gc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "access_log.h"
#include "archive_worker.h"
#include "asset_node.h"
#include "board_file.h"
#include "config.h"
#include "cookies.h"
#include "debug.h"
#include "describe.h"
#include "descriptor_budget.h"
#include "game_archive.h"
#include "game_journal.h"
#include "http_server.h"
#include "install_places.h"
#include "machine_player.h"
#include "lobby_share.h"
#include "search_pool.h"
#include "service_node.h"
#include "service_notify.h"
#include "settings.h"
#include "stop_signals.h"
#include "top_node.h"

namespace {

// Searches at once: the environment's ANTICHESS_MAX_SEARCHES, else the
// build's setting, where 0 means one per processor.
int max_searches() {
  long n = env_setting("ANTICHESS_MAX_SEARCHES");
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

// The version: the build's, and the source's `git describe` when the build
// had one.
std::string version_text() {
  std::string text = std::string("antichess ") + ANTICHESS_VERSION;
  if (*ANTICHESS_DESCRIBE) text += std::string(" (git ") + ANTICHESS_DESCRIBE + ")";
  return text;
}

// Milliseconds a request waiting for a busy game is given when the server
// stops (the computer's move may still come in time).
const long long stop_grace_ms = 5000;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << version_text() << std::endl;
    return 0;
  }
  // What the process was started with holds descriptors too.
  long inherited = descriptors_open_now();
  GC_INIT();
  int port = 0;
  if (argc != 3 || !parse_port(argv[1], port)) {
    std::cerr << "Usage: " << argv[0] << " port my_url_with_slash" << std::endl;
    return 1;
  }
  // Every ANTICHESS_ name in the environment must be a setting, with a
  // value of its kind: a misspelt name or a bad number stops the start
  // instead of leaving a default in force unseen.
  std::vector<std::string> environment = process_environment();
  std::string fault = settings_fault(environment);
  if (!fault.empty()) {
    std::cerr << fault << std::endl;
    return 1;
  }
  // The asset folder and the data folder: the settings, else the installed
  // places for an installed binary, else the build's. The asset folder is
  // made absolute before the data folder becomes the working directory.
  install_places places = find_install_places();
  bool own_assets = string(ANTICHESS_ASSET_BASE) == "/assets/";
  std::string asset_folder = places.assets;
  if (own_assets) {
    char* real = ::realpath(places.assets.c_str(), nullptr);
    if (!real) {
      std::cerr << "the asset folder " << places.assets << " ("
                << places.assets_origin
                << ") cannot be read: " << std::strerror(errno)
                << "; set ANTICHESS_ASSET_DIR" << std::endl;
      return 1;
    }
    asset_folder = real;
    std::free(real);
  }
  if (!places.data.empty() && ::chdir(places.data.c_str()) != 0) {
    std::cerr << "the data folder " << places.data << " ("
              << places.data_origin << ") cannot be entered: "
              << std::strerror(errno) << "; set ANTICHESS_DATA_DIR"
              << std::endl;
    return 1;
  }
  std::string log_format = env_text("ANTICHESS_ACCESS_LOG_FORMAT");
  if (!log_format.empty() && log_format != "combined" && log_format != "timed") {
    std::cerr << "ANTICHESS_ACCESS_LOG_FORMAT must be combined or timed, not "
              << log_format << std::endl;
    return 1;
  }
  top_node* root = new top_node(argv[2], ANTICHESS_ASSET_BASE);
  // The images and the help page are served by this same server when the
  // asset base is the site's own /assets/.
  if (own_assets) root->add("assets", new asset_node(asset_folder.c_str()));
  // Games are let go an hour after their result, or after a day without a
  // request; the root looks for them a tenth as often (1 s to a minute).
  long long decided_ms = env_setting("ANTICHESS_RETIRE_DECIDED") * 1000LL;
  long long idle_ms = env_setting("ANTICHESS_RETIRE_IDLE") * 1000LL;
  root->retire_after(decided_ms, idle_ms);
  // One shard of several: a value that is not i/N stops the start, since
  // a shard that took every number would make games the proxy cannot
  // find.
  std::string shard_text = env_text("ANTICHESS_SHARD");
  shard_place place;
  if (!shard_text.empty() && !place.read(shard_text)) {
    std::cerr << "ANTICHESS_SHARD must be i/N with 0 <= i < N <= 1024, not "
              << shard_text << std::endl;
    return 1;
  }
  root->serve_as(place);
  // What is in force, for whoever reads the server's error output.
  std::cerr << version_text() << " on port " << port << " for " << argv[2]
            << ", with the settings:\n";
  for (const std::string& line : settings_in_force(environment))
    std::cerr << "  " << line << "\n";
  if (own_assets)
    std::cerr << "  /assets/ served from " << asset_folder << " ("
              << places.assets_origin << ")\n";
  char* here = ::getcwd(nullptr, 0);
  std::cerr << "  data folder " << (here ? here : places.data.c_str()) << " ("
            << places.data_origin << ")\n";
  std::free(here);
  std::cerr.flush();
  // The operator's addresses (/healthz, /metrics) are answered in front of
  // the site.
  bool journals = env_setting("ANTICHESS_JOURNAL") == 1;
  std::string trusted_proxy = env_text("ANTICHESS_TRUSTED_PROXY");
  service_node* front =
      new service_node(root, journals ? "games" : ".",
                       env_text("ANTICHESS_METRICS_FROM"), trusted_proxy);
  http_server* server =
      new http_server(port, front, env_text("ANTICHESS_BIND"));
  server->allow_connections(
      static_cast<int>(env_setting("ANTICHESS_MAX_CONNECTIONS")), journals);
  // Behind TLS the seat cookies go over encrypted connections only.
  server->secure_cookies(secure_url(argv[2]));
  // A request for a game whose computer thinks waits for the move: the
  // longest a move may take, and a margin.
  server->limit_busy_wait(machine_player::move_time_cap_ms + 10000);
  front->serve_with(server);
  front->describe_build(ANTICHESS_VERSION, ANTICHESS_DESCRIBE,
                        shard_text.empty() ? "0/1" : shard_text);
  server->observe_answers(front);
  // The access log, when one is asked for.
  std::string log_path = env_text("ANTICHESS_ACCESS_LOG");
  access_log* log = nullptr;
  if (!log_path.empty() && log_path != "off") {
    log = new access_log(log_path, trusted_proxy, log_format == "timed");
    server->observe_answers(log);
    front->count_log(log);
  }
  stop_signals* signals = new stop_signals(server, stop_grace_ms, log);
  // The archive of finished games, made from their journals: in the
  // database ANTICHESS_DATABASE names, SQLite's archive.sqlite in the data
  // folder by default; none when it is off or the journals are.
  std::string database = env_text("ANTICHESS_DATABASE");
  bool archived = journals && database != "off";
  // With an archive the walk that finds the games finished comes every 5 s
  // at most, so that a game is in the archive soon after its end.
  server->tick_every(
      std::min(archived ? 5000LL : 60000LL,
               std::max(1000LL, std::min(decided_ms, idle_ms) / 10)),
      root);
  // Traces of requests and answers go with the other diagnostics.
  server->debug(debug_output());
  event_loop::set_current(server);
  search_pool* pool = new search_pool(server, max_searches());
  search_pool::set_current(pool);
  // Each game keeps its journal in the data folder's games/, and the games
  // found there are served again; a computer to move thinks at once, so
  // the searches' pool comes first.
  journal_shelf* shelf = nullptr;
  archive_worker* archive_threads = nullptr;
  game_archive* archive = nullptr;
  if (journals) {
    // With an archive a game let go keeps its journal in finished/ until
    // the archive has committed it, and then it goes.
    shelf = new journal_shelf(
        "games", archived || env_setting("ANTICHESS_KEEP_FINISHED") == 1);
    shelf->sync_with(server);
    root->keep_games_in(shelf);
    root->recover_games();
    front->count_journals(shelf);
  }
  if (archived) {
    // An SQLite archive in the data folder is no board file: a save never
    // replaces it, nor counts it among the saved files.
    std::string file = database.empty() ? "archive.sqlite" : database;
    if (file.find('/') == std::string::npos &&
        file.find("://") == std::string::npos)
      for (const char* beside : {"", "-wal", "-shm", "-journal"})
        reserve_data_file(file + beside);
    archive_threads = new archive_worker(
        server, database.empty() ? "archive.sqlite" : database);
    archive = new game_archive(archive_threads, shelf, argv[2], server);
    root->games()->keep_finished_with(archive);
    // A number the site no longer serves is looked up in the archive.
    root->use_archive(archive_threads);
    front->count_archive(archive);
    // The journals a stop or a kill left before their commit, written in
    // batches while the server serves.
    archive->import_finished();
  }
  // The lobby shared between shards through Redis, when there is one.
  std::string redis = env_text("ANTICHESS_REDIS");
  if (!redis.empty()) {
    lobby_share* share = new lobby_share(
        server, root, place, redis, env_text("ANTICHESS_REDIS_PASSWORD"));
    if (!share->valid()) {
      std::cerr << "ANTICHESS_REDIS must be host:port with host an address "
                   "or localhost, not "
                << redis << std::endl;
      return 1;
    }
    root->share_lobby_with(share);
    front->count_share(share);
  }
  // Each live game holds its journal open: games are capped by the
  // descriptors left once the rest is counted.
  if (journals) {
    descriptor_budget budget;
    budget.limit = server->descriptors_allowed();
    budget.inherited = inherited;
    budget.connections = server->most_connections();
    budget.search_workers = pool->max_running();
    budget.access_log = log != nullptr;
    budget.redis = !redis.empty();
    budget.archive = archived;
    root->limit_games_by_descriptors(budget.journals());
  }
  // Listening, and every game found in the journals served again: the
  // service manager may count the server as started.
  notify_service("READY=1\nSTATUS=Serving on port " + std::to_string(port) +
                 ", " + std::to_string(root->live_games()) + " games");
  server->run();
  // Stopped: what the journals hold reaches the disk, the writes given to
  // the archive end (the games not written stay in their journals for the
  // next start), the workers go.
  if (shelf) shelf->sync();
  if (archive) archive->stop();
  if (archive_threads) archive_threads->stop();
  pool->stop_all();
  if (log) log->flush();
  GC_reachable_here(signals);
  return 0;
}

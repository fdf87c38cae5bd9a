// Rebuilding the games from their journals when the server starts, and
// in place of a game whose journal failed: replayed by the game layer
// (journal_replay.h), served here as children and listed as open games.
#include <dirent.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "check.h"
#include "game.h"
#include "game_journal.h"
#include "game_node.h"
#include "journal_replay.h"
#include "machine_player.h"
#include "search_pool.h"
#include "url_ops.h"
#include "top_node.h"

game* top_node::recover(const std::string& number, long long& listed_at,
                        long shown) {
  replay_home home{this, base_uri() + number.c_str() + "/", asset_base_};
  return recover_journal(shelf(), number, home, shown, listed_at, [&](game* g) {
    CHECK(add(number.c_str(), new game_node(g, this)), "a game rebuilt twice");
  });
}

int top_node::recover_games() {
  if (!shelf()) return 0;
  const std::string& folder = shelf()->folder();
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      const std::string suffix = ".journal";
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) !=
              0)
        continue;
      names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  // The games listed with a free seat, by the time they were listed.
  std::vector<std::pair<long long, std::string>> listed;
  int rebuilt = 0;
  for (const std::string& name : names) {
    std::string number = name.substr(0, name.size() - 8);
    long long listed_at = 0;
    game* g = recover(number, listed_at);
    if (!g) continue;
    if (is_detached(g)) listed.push_back({listed_at, number});
    rebuilt++;
  }
  // The open-games page keeps its order: the newest listing first.
  std::stable_sort(listed.begin(), listed.end());
  // Each keeps when it was listed: the lobby's pages stay where they were.
  for (const auto& entry : listed)
    relist(entry.second.c_str(), 0, entry.first);
  return rebuilt;
}

void top_node::replace_not_kept() {
  // Asked before and after every request: nothing to do is the usual case.
  if (!shelf() || !shelf()->has_failed()) return;
  array<game*> failed = shelf()->take_failed();
  for (int i = 0; i < failed.length(); i++) {
    game* old = failed[i];
    // The old game writes nothing more and hears from no search.
    if (game_journal* j = old->journal()) j->discard();
    if (search_pool* pool = search_pool::current())
      for (int p = 0; p < 2; p++)
        if (machine_player* m =
                dynamic_cast<machine_player*>(old->get_player(p)))
          pool->cancel(m);
    string key = last_component(old->uri());
    web_node* child = nullptr;
    open o{nullptr, 0, 0};
    bool listed = open_games->find(key, o) && o.g == old;
    if (listed) unlist(key);
    if (!children->find(key, child) || game_of(child) != old) continue;
    remove(key);
    long long ignored = 0;
    // No game comes back when nothing of it was kept (its journal could
    // not be made): it is simply gone, as the error output said.
    game* g = recover(std_of(key), ignored, old->version());
    if (!g) continue;
    // It keeps its place among the open games.
    if (listed) relist(key, o.listed, o.wall_ms);
  }
}

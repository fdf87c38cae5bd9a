// The archive of finished games on the loop's side, with an SQLite store
// in a scratch folder: a game is written once it finishes, its journal
// deleted only after the commit; a database out of reach keeps every
// journal and is tried again after growing pauses; the journals left in
// finished/ are imported once, the bad ones set aside; the database
// threads write while the collector runs.
#include "game_archive.h"

#include <dirent.h>
#include <gc.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "archive_store.h"
#include "archive_worker.h"
#include "game.h"
#include "game/scanned_members.h"
#include "game_notation.h"

namespace {

using archive_test::site;

// A loop of the test's own: it watches descriptors with their deadlines,
// and turns when the test says.
class test_loop : public event_loop {
 public:
  void watch(int fd, long long deadline_ms, loop_client* client) override {
    watched_.push_back({fd, deadline_ms, client});
  }
  void unwatch(int fd) override {
    for (size_t i = 0; i < watched_.size(); i++)
      if (watched_[i].fd == fd) {
        watched_.erase(watched_.begin() + static_cast<long>(i));
        return;
      }
  }
  void changed() override {}
  void tick_every(long long, loop_ticker*) override {}
  void add_barrier(answer_barrier*) override {}

  // One turn: waits a little for a descriptor, hands the readable ones to
  // their clients, then the deadlines passed.
  void turn() {
    std::vector<pollfd> fds;
    for (const auto& w : watched_) fds.push_back({w.fd, POLLIN, 0});
    // A client may watch and unwatch while it is handed its descriptor:
    // each is looked for again.
    if (::poll(fds.data(), fds.size(), 20) > 0)
      for (const auto& p : fds)
        if (p.revents & POLLIN)
          if (loop_client* c = client_of(p.fd)) c->readable(p.fd);
    long long now = monotonic_ms();
    for (size_t i = 0; i < watched_.size(); i++)
      if (watched_[i].deadline_ms > 0 && watched_[i].deadline_ms <= now) {
        watch_entry late = watched_[i];
        watched_.erase(watched_.begin() + static_cast<long>(i));
        late.client->timed_out(late.fd);
        return;  // the next turn looks at the rest
      }
  }
  // Turns until until() holds; false when a generous deadline passed.
  bool turn_until(const std::function<bool()>& until,
                  const std::function<void()>& each = nullptr) {
    long long give_up = monotonic_ms() + 120000;
    while (!until()) {
      if (monotonic_ms() > give_up) return false;
      turn();
      if (each) each();
    }
    return true;
  }

 private:
  struct watch_entry {
    int fd;
    long long deadline_ms;
    loop_client* client;  // reachable from the test's own objects
  };
  loop_client* client_of(int fd) const {
    for (const auto& w : watched_)
      if (w.fd == fd) return w.client;
    return nullptr;
  }
  std::vector<watch_entry> watched_;
};

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The journals in a folder.
std::set<std::string> journals_in(const std::string& folder) {
  std::set<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), ::closedir);
  if (!d) return names;
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0)
      names.insert(name);
  }
  return names;
}

struct GameArchive : public ::testing::Test {
  scanned_members<GameArchive> scanned{this};
  std::string folder = testing_support::make_scratch_folder("game_archive");
  std::string games_folder = folder + "/games";
  std::string finished_folder = games_folder + "/finished";
  std::string database = folder + "/archive.sqlite";
  site* games = new site(folder);
  archive_worker* worker = nullptr;
  game_archive* archive = nullptr;

  void TearDown() override {
    if (worker) worker->stop();
    testing_support::remove_folder(folder);
  }
  // The archive in database, the site's keeper; loop null: every write
  // runs at once.
  void open_archive(event_loop* loop = nullptr) {
    worker = new archive_worker(loop, database);
    archive = new game_archive(worker, games->shelf, "http://h/", loop);
    games->registry->keep_finished_with(archive);
  }
  // A game of Ann's against Bob, Bob resigned after a move each; its
  // number.
  std::string resigned(site* on = nullptr) {
    site* s = on ? on : games;
    game* g = s->make(site::order(true));
    string key;
    g->take_seat(1, "Bob", key);
    site::move(g, 0, "e2-e3");
    site::move(g, 1, "b7-b5");
    g->resign(1);
    return s->number_of(g);
  }
  // The games the database holds, read through a store of the test's own.
  long long rows() {
    auto store = make_archive_store(database);
    std::string why;
    long long n = -1;
    EXPECT_TRUE(store->open(why)) << why;
    EXPECT_TRUE(store->count(n, why)) << why;
    return n;
  }
  archived_game row(const std::string& number) {
    auto store = make_archive_store(database);
    std::string why;
    archived_game g;
    EXPECT_TRUE(store->open(why)) << why;
    EXPECT_EQ(store->find(number, g, why), 1) << number << " " << why;
    return g;
  }
  std::string live_journal(const std::string& number) {
    return games_folder + "/" + number + ".journal";
  }
  std::string finished_journal(const std::string& number) {
    return finished_folder + "/" + number + ".journal";
  }
};

TEST_F(GameArchive, AGameIsWrittenWhenItFinishesAndItsJournalGoesWhenLetGo) {
  open_archive();
  std::string done = resigned();
  game* playing = games->make(site::order(true));
  std::string open = games->number_of(playing);
  games->walk(monotonic_ms());
  // Written while it is served; its journal stays with the game.
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(row(done).reason, "resignation");
  EXPECT_TRUE(exists(live_journal(done)));
  game_archive::status s = archive->report(monotonic_ms());
  EXPECT_EQ(s.written, 1);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_TRUE(s.reachable);
  // Told once: the next walks write nothing more.
  games->walk(monotonic_ms());
  games->walk(monotonic_ms());
  EXPECT_EQ(archive->report(monotonic_ms()).written, 1);
  // Let go: the finished game's journal goes at once (its record is
  // committed); the undecided one is written as abandoned first.
  games->let_all_go(monotonic_ms());
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(row(open).reason, "abandoned");
  EXPECT_EQ(row(open).result, "*");
  for (const std::string& n : {done, open}) {
    EXPECT_FALSE(exists(live_journal(n))) << n;
    EXPECT_FALSE(exists(finished_journal(n))) << n;
  }
  EXPECT_EQ(archive->report(monotonic_ms()).written, 2);
  EXPECT_EQ(archive->trouble(monotonic_ms()), "");
}

TEST_F(GameArchive, ADatabaseOutOfReachKeepsTheJournalsAndIsTriedAgainLater) {
  // The database's folder is missing: it cannot be opened.
  database = folder + "/later/archive.sqlite";
  open_archive();
  // Nothing to write yet: the database is looked at, and found missing.
  archive->tick(monotonic_ms());
  game_archive::status s = archive->report(monotonic_ms());
  EXPECT_FALSE(s.reachable);
  EXPECT_EQ(s.failures, 1);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_NE(s.last_error.find("later/archive.sqlite"), std::string::npos)
      << s.last_error;
  std::string done = resigned();
  games->walk(monotonic_ms());
  game* playing = games->make(site::order(true));
  std::string open = games->number_of(playing);
  games->let_all_go(monotonic_ms());
  for (const std::string& n : {done, open})
    EXPECT_TRUE(exists(finished_journal(n))) << n;
  s = archive->report(monotonic_ms());
  EXPECT_EQ(s.waiting, 2);
  EXPECT_FALSE(s.reachable);
  EXPECT_FALSE(s.last_error.empty());
  EXPECT_EQ(s.written, 0);
  long long failures = s.failures;
  EXPECT_GE(failures, 1);
  EXPECT_EQ(s.pause_ms, game_archive::first_pause_ms);
  EXPECT_NE(archive->trouble(monotonic_ms()).find("out of reach"),
            std::string::npos);
  // Nothing is tried before the pause is over.
  archive->tick(monotonic_ms());
  EXPECT_EQ(archive->report(monotonic_ms()).failures, failures);
  // Each failure doubles the pause, up to the longest.
  long long pause = game_archive::first_pause_ms;
  long long waited = 0;
  for (int i = 0; i < 12; i++) {
    advance_monotonic_clock(pause * 1000);
    waited += pause;
    archive->tick(monotonic_ms());
    s = archive->report(monotonic_ms());
    EXPECT_EQ(s.failures, ++failures);
    pause = std::min(pause * 2, game_archive::longest_pause_ms);
    EXPECT_EQ(s.pause_ms, pause) << i;
  }
  EXPECT_EQ(pause, game_archive::longest_pause_ms);
  // Behind: the oldest game has waited past the bound.
  EXPECT_GE(s.oldest_wait_ms, waited);
  EXPECT_NE(archive->trouble(monotonic_ms()).find("behind: 2 games wait"),
            std::string::npos)
      << archive->trouble(monotonic_ms());
  for (const std::string& n : {done, open})
    EXPECT_TRUE(exists(finished_journal(n))) << n;
  // The database comes: after the pause both are written, once, and only
  // then their journals go.
  ASSERT_EQ(::mkdir((folder + "/later").c_str(), 0755), 0);
  advance_monotonic_clock(pause * 1000);
  archive->tick(monotonic_ms());
  s = archive->report(monotonic_ms());
  EXPECT_EQ(s.written, 2);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_TRUE(s.reachable);
  EXPECT_EQ(s.last_error, "");
  EXPECT_EQ(s.oldest_wait_ms, 0);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(row(done).reason, "resignation");
  EXPECT_EQ(row(open).reason, "abandoned");
  EXPECT_TRUE(journals_in(finished_folder).empty());
  advance_monotonic_clock(game_archive::longest_pause_ms * 1000);
  archive->tick(monotonic_ms());
  EXPECT_EQ(archive->report(monotonic_ms()).written, 2);
  EXPECT_EQ(rows(), 2);
}

// However long the database is away, the memory held is bounded: past it,
// games wait as their journals, read again once there is room.
TEST_F(GameArchive, PastItsBoundAGameWaitsAsItsJournal) {
  database = folder + "/later/archive.sqlite";
  open_archive();
  archive->hold_at_most(2);
  std::vector<std::string> numbers;
  for (int i = 0; i < 5; i++) numbers.push_back(resigned());
  games->walk(monotonic_ms());
  EXPECT_EQ(archive->report(monotonic_ms()).held, 2);
  games->let_all_go(monotonic_ms());
  game_archive::status s = archive->report(monotonic_ms());
  EXPECT_EQ(s.held, 2);
  EXPECT_EQ(s.waiting, 5);
  EXPECT_EQ(journals_in(finished_folder).size(), 5u);
  ASSERT_EQ(::mkdir((folder + "/later").c_str(), 0755), 0);
  advance_monotonic_clock(s.pause_ms * 1000);
  archive->tick(monotonic_ms());
  s = archive->report(monotonic_ms());
  EXPECT_EQ(s.written, 5);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_EQ(rows(), 5);
  for (const std::string& n : numbers) EXPECT_EQ(row(n).reason, "resignation");
  EXPECT_TRUE(journals_in(finished_folder).empty());
}

TEST_F(GameArchive, TheFinishedFolderIsImportedOnceAndBadJournalsSetAside) {
  // Journals a server without an archive kept in finished/.
  std::vector<std::string> kept = {resigned(), resigned()};
  game* aborted = games->make([] {
    game_order o = site::order(true);
    o.live = true;
    return o;
  }());
  string key;
  aborted->take_seat(1, "Bob", key);
  aborted->abort(0);
  kept.push_back(games->number_of(aborted));
  game* open = games->make(site::order(true));
  site::move(open, 0, "g2-g3");
  kept.push_back(games->number_of(open));
  std::string expected_pgn = portable_notation(*open);
  games->let_all_go(monotonic_ms());
  ASSERT_EQ(journals_in(finished_folder).size(), 4u);
  std::string copy = testing_support::file_text(finished_journal(kept[0]));
  // One cut short (a kill while it was written), and two that are none.
  std::ofstream(finished_journal(kept[1]), std::ios::app) << "move 17";
  std::ofstream(finished_journal("77")) << "not a journal\n";
  std::ofstream(finished_folder + "/notes.journal") << "antichess-journal 1\n";

  open_archive();
  EXPECT_EQ(archive->import_finished(), 6);
  game_archive::status s = archive->report(monotonic_ms());
  EXPECT_EQ(s.written, 4);
  EXPECT_EQ(s.imported, 4);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_EQ(rows(), 4);
  EXPECT_TRUE(journals_in(finished_folder).empty());
  EXPECT_TRUE(exists(games_folder + "/damaged/77.journal"));
  EXPECT_TRUE(exists(games_folder + "/damaged/notes.journal"));
  EXPECT_EQ(row(kept[0]).reason, "resignation");
  EXPECT_EQ(row(kept[1]).reason, "resignation");
  EXPECT_EQ(row(kept[2]).reason, "aborted");
  EXPECT_EQ(row(kept[2]).origin, "lobby");
  archived_game undecided = row(kept[3]);
  EXPECT_EQ(undecided.reason, "abandoned");
  EXPECT_EQ(undecided.pgn, expected_pgn);
  EXPECT_EQ(undecided.plies, 1);

  // Once: a second import finds nothing; a journal of a game archived
  // already is written again as the same row, and goes.
  EXPECT_EQ(archive->import_finished(), 0);
  std::ofstream(finished_journal(kept[0])) << copy;
  EXPECT_EQ(archive->import_finished(), 1);
  EXPECT_EQ(rows(), 4);
  EXPECT_FALSE(exists(finished_journal(kept[0])));
}

// The writes run on the database threads, each record's memory their own,
// while the collector runs between the loop's turns; the import goes in
// batches, a turn each.
TEST_F(GameArchive, TheThreadsWriteWhileTheCollectorRuns) {
  const int many = game_archive::import_batch * 2 + 20;
  std::vector<std::string> numbers;
  for (int i = 0; i < many; i++) numbers.push_back(resigned());
  games->let_all_go(monotonic_ms());
  ASSERT_EQ(journals_in(finished_folder).size(), static_cast<size_t>(many));
  test_loop* loop = new test_loop;
  open_archive(loop);
  archive->import_finished();
  // Games finish meanwhile, while the import goes on.
  std::string live = resigned();
  games->walk(monotonic_ms());
  int turns = 0;
  ASSERT_TRUE(loop->turn_until(
      [&] {
        game_archive::status s = archive->report(monotonic_ms());
        return s.waiting == 0 && s.written == many + 1;
      },
      [&] {
        turns++;
        GC_gcollect();
      }));
  EXPECT_GT(turns, 2);
  EXPECT_EQ(rows(), many + 1);
  EXPECT_TRUE(journals_in(finished_folder).empty());
  for (const std::string& n : {numbers.front(), numbers.back(), live}) {
    archived_game g = row(n);
    EXPECT_EQ(g.white, "Ann");
    EXPECT_EQ(g.black, "Bob");
    EXPECT_EQ(g.plies, 2);
    EXPECT_NE(g.pgn.find("1. e3 b5"), std::string::npos) << g.pgn;
    EXPECT_NE(g.journal.find("\nforfeit "), std::string::npos);
  }
  // The live game's journal is the game's while it is served.
  EXPECT_TRUE(exists(live_journal(live)));
  worker->stop();
  worker = nullptr;
  GC_reachable_here(loop);
}

}  // namespace

// The archive's store, the same cases against SQLite and PostgreSQL (a
// server of the test program's own).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_store.h"
#include "postgres_server.h"
#include "scratch_folder.h"

using testing_support::shared_postgres;

namespace {

// A complete record in which only the arguments vary. Both texts are non-empty, so a reading that
// leaves them out can be told from one that returns them.
archived_game game_of(const std::string& number, const std::string& white,
                      const std::string& black, long long ended_ms,
                      const std::string& result = "1-0",
                      const std::string& control = "3+2") {
  archived_game g;
  g.number = number;
  g.white = white;
  g.black = black;
  g.result = result;
  g.reason = result == "*" ? "aborted" : "no moves";
  g.origin = "lobby";
  g.white_ms = g.black_ms = 180000;
  g.increment_ms = 2000;
  g.control = control;
  g.started_ms = ended_ms - 60000;
  g.ended_ms = ended_ms;
  g.plies = 31;
  g.start_board = "standard";
  g.pgn = "[Event \"Antichess\"]\n\n1. e3 b5 2. Bxb5 *\n";
  g.journal = "journal of " + number + "\n";
  return g;
}

// a is the record that was put and b the one read back. Without texts, b's must be empty, not
// merely different, which is what list promises.
void expect_same(const archived_game& a, const archived_game& b,
                 bool with_texts) {
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.white, b.white);
  EXPECT_EQ(a.black, b.black);
  EXPECT_EQ(a.white_computer, b.white_computer);
  EXPECT_EQ(a.black_computer, b.black_computer);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.origin, b.origin);
  EXPECT_EQ(a.white_ms, b.white_ms);
  EXPECT_EQ(a.black_ms, b.black_ms);
  EXPECT_EQ(a.increment_ms, b.increment_ms);
  EXPECT_EQ(a.control, b.control);
  EXPECT_EQ(a.started_ms, b.started_ms);
  EXPECT_EQ(a.ended_ms, b.ended_ms);
  EXPECT_EQ(a.plies, b.plies);
  EXPECT_EQ(a.start_board, b.start_board);
  if (with_texts) {
    EXPECT_EQ(a.pgn, b.pgn);
    EXPECT_EQ(a.journal, b.journal);
  } else {
    EXPECT_EQ("", b.pgn);
    EXPECT_EQ("", b.journal);
  }
}

// The games of games that filter lets through, newest first.
std::vector<std::string> expected(std::vector<archived_game> games,
                                  const archive_filter& f) {
  // The filter's rules stated a second time, in memory, as the measure for the store's answers.
  // The place to go on from (before_ms, before_number) is not read, so the result is always the
  // whole listing.
  std::vector<archived_game> kept;
  std::string key = archive_name_key(f.player);
  for (auto& g : games) {
    if (!key.empty() && archive_name_key(g.white) != key &&
        archive_name_key(g.black) != key)
      continue;
    if (!f.result.empty() && g.result != f.result) continue;
    if (!f.control.empty() && g.control != f.control) continue;
    // since is inclusive, until exclusive, and 0 means no bound. In crowd(), t0 + 5000 to t0 +
    // 12000 covers the seven endings from 5000 to 11000, four games each.
    if (f.since_ms && g.ended_ms < f.since_ms) continue;
    if (f.until_ms && g.ended_ms >= f.until_ms) continue;
    kept.push_back(g);
  }
  std::sort(kept.begin(), kept.end(), [](const archived_game& a,
                                         const archived_game& b) {
    // Games that end in the same millisecond are ordered by number as text, downwards, so 9 comes
    // before 10. Without this second key their order would be open and pages could not be
    // compared.
    return a.ended_ms != b.ended_ms ? a.ended_ms > b.ended_ms
                                    : a.number > b.number;
  });
  std::vector<std::string> numbers;
  for (auto& g : kept) numbers.push_back(g.number);
  return numbers;
}

// Runs each test once per backend, with a new folder and a new database every time, so no test
// sees another's games.
class ArchiveStore : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    folder_ = testing_support::make_scratch_folder("archive");
    where_ = fresh_database();
    store_ = opened(where_);
  }
  void TearDown() override { testing_support::remove_folder(folder_); }

  bool postgres() const { return GetParam() == "postgres"; }

  std::string fresh_database() {
    // The counter is static because gtest builds a new fixture for each test; the process id keeps
    // apart test programs that run at the same time.
    static int made = 0;
    std::string name = "archive_" + std::to_string(::getpid()) + "_" +
                       std::to_string(++made);
    return postgres() ? shared_postgres().create_database(name)
                      : folder_ + "/" + name + ".sqlite";
  }

  static std::unique_ptr<archive_store> opened(const std::string& where) {
    auto store = make_archive_store(where);
    std::string why;
    // gtest's ASSERT macros work only in functions that return void, so a failed open is recorded
    // here and the store is handed back all the same.
    EXPECT_TRUE(store->open(why)) << why;
    return store;
  }

  void put_all(const std::vector<archived_game>& games) {
    std::string why;
    // A failure here leaves put_all only; the test that called it carries on.
    ASSERT_TRUE(store_->put_batch(games, why)) << why;
  }

  // Every page of filter, limit games at a time: the games' numbers in
  // order (and the number of pages).
  std::vector<std::string> every_page(archive_filter f, int limit,
                                      int* pages = nullptr) {
    std::vector<std::string> numbers;
    for (int page = 1;; page++) {
      archive_page p;
      std::string why;
      EXPECT_TRUE(store_->list(f, limit, p, why)) << why;
      EXPECT_LE(static_cast<int>(p.games.size()), limit);
      for (auto& g : p.games) numbers.push_back(g.number);
      // The limit of 1000 pages ends the loop if a store were to announce more without end.
      if (!p.more || page > 1000) {
        if (pages) *pages = page;
        return numbers;
      }
      // f is a copy, so moving its place from page to page leaves the caller's filter alone.
      f.before_ms = p.next_ms;
      f.before_number = p.next_number;
    }
  }

  // Runs sql on the database directly (for what the store does not do).
  void raw(const std::string& sql) {
    // Works over a connection of its own, beside the one store_ holds, and closes it before
    // returning.
    if (postgres()) {
      PGconn* c = PQconnectdb(where_.c_str());
      PGresult* r = PQexec(c, sql.c_str());
      EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK ||
                  PQresultStatus(r) == PGRES_TUPLES_OK)
          << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(SQLITE_OK, sqlite3_open(where_.c_str(), &db));
      EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr,
                                        nullptr))
          << sqlite3_errmsg(db);
      sqlite3_close(db);
    }
  }

  std::string folder_, where_;
  std::unique_ptr<archive_store> store_;
};

TEST_P(ArchiveStore, KeepsEveryFieldOfAGame) {
  // The number is 2^64 - 1, the largest that 64 unsigned bits hold, so a signed column would be
  // too small for it.
  archived_game g = game_of("18446744073709551615", "Ærøskøbing 名人 ♞",
                            "Computer", 1767225600123LL, "0-1", "1/4+0");
  g.white_computer = false;
  g.black_computer = true;
  g.level = 7;
  g.reason = "time";
  g.origin = "classic";
  // The two clocks differ, unlike in game_of, so that swapped columns would show.
  g.white_ms = 60000;
  g.black_ms = 240000;
  g.increment_ms = 0;
  g.started_ms = 1767225000000LL;
  g.plies = 117;
  g.start_board = "boards/odd start.board";
  g.pgn = "[White \"Ærøskøbing 名人 ♞\"]\n\n";
  for (int i = 0; i < 2000; i++) g.pgn += std::to_string(i) + ". e3 e6 ";
  // A long journal, with every printable byte and some quotes and
  // backslashes that a hand-made statement would trip on.
  for (int i = 0; i < 20000; i++)
    g.journal += "move " + std::to_string(i) + " '\"\\ \t" +
                 static_cast<char>(32 + i % 95) + "\n";
  // Checks the test's own data: a journal that came out short would no longer try the store with a
  // long text.
  ASSERT_GT(g.journal.size(), 300000u);
  put_all({g});

  archived_game back;
  std::string why;
  ASSERT_EQ(1, store_->find(g.number, back, why)) << why;
  expect_same(g, back, true);
  // One less than the stored number. As doubles both would round to 2^64 and this game would be
  // found by mistake.
  EXPECT_EQ(0, store_->find("18446744073709551614", back, why));
  // The quote must be compared as plain text: the answer is 0, no such game, and not the -1 of a
  // failed call.
  EXPECT_EQ(0, store_->find("'; DROP TABLE archive_games; --", back, why));

  // The list leaves the texts out; the names are found in any case.
  archive_filter f;
  f.player = "ærøSKØBING 名人 ♞";  // only A-Z fold: "ø" stays, "Ø" differs
  archive_page page;
  ASSERT_TRUE(store_->list(f, 10, page, why)) << why;
  EXPECT_TRUE(page.games.empty());
  // Here the fault is Ø: it is not folded, and the stored name has ø in its place.
  f.player = "ÆRØSKØBING 名人 ♞";
  ASSERT_TRUE(store_->list(f, 10, page, why)) << why;
  EXPECT_TRUE(page.games.empty());
  f.player = "Ærøskøbing 名人 ♞";
  ASSERT_TRUE(store_->list(f, 10, page, why)) << why;
  ASSERT_EQ(1u, page.games.size());
  expect_same(g, page.games[0], false);
  EXPECT_FALSE(page.more);
  // Plain A-Z letters do fold, and the match may be on the black side.
  f.player = "COMPUTER";
  ASSERT_TRUE(store_->list(f, 10, page, why)) << why;
  ASSERT_EQ(1u, page.games.size());
  EXPECT_EQ(g.number, page.games[0].number);
}

TEST_P(ArchiveStore, PutIsIdempotentAndABatchIsAllOrNone) {
  archived_game g = game_of("12", "alice", "Alice", 5000);  // one player
  put_all({g});
  archived_game changed = g;
  changed.result = "0-1";
  changed.white = "bob";
  std::string why;
  // Putting a number that is already there succeeds and changes nothing; the find below must give
  // the first record back.
  ASSERT_TRUE(store_->put(changed, why)) << why;
  put_all({g, changed, game_of("13", "carol", "dave", 6000)});
  archived_game back;
  ASSERT_EQ(1, store_->find("12", back, why));
  expect_same(g, back, true);
  long long n = 0;
  ASSERT_TRUE(store_->count(n, why)) << why;
  EXPECT_EQ(2, n);
  archive_filter f;
  f.player = "ALICE";
  // Both sides of game 12 fold to the same key, yet it has to be listed once, not once for each
  // side.
  EXPECT_EQ(std::vector<std::string>{"12"}, every_page(f, 10));
  f.player = "bob";
  // bob occurs only in the later record for 12, so finding him would mean that a record which was
  // not kept had still left its name behind.
  EXPECT_TRUE(every_page(f, 10).empty());

  // A batch with a game that cannot be kept keeps none of it.
  EXPECT_FALSE(store_->put_batch(
      {game_of("14", "erin", "frank", 7000), game_of("", "x", "y", 7000)},
      why));
  EXPECT_NE("", why);
  EXPECT_EQ(0, store_->find("14", back, why));
  // A number parser could read 1e3 as 1000, but a game's number has to be refused in that form.
  EXPECT_FALSE(store_->put(game_of("1e3", "x", "y", 1), why));
  ASSERT_TRUE(store_->count(n, why)) << why;
  EXPECT_EQ(2, n);
}

// A set of games many of which end in the same millisecond, two players
// meeting often, results and controls of every kind.
std::vector<archived_game> crowd() {
  std::vector<archived_game> games;
  const char* names[] = {"Alice", "bob", "CAROL", "alice", "Computer"};
  const char* results[] = {"1-0", "0-1", "*"};
  const char* controls[] = {"3+2", "1/4+0", "10+0"};
  for (int i = 0; i < 90; i++) {
    // Numbers of different lengths: "9" sorts after "10" bytewise.
    std::string number = std::to_string(i % 2 ? i : 1000 + i);
    long long ended = 1700000000000LL + (i / 4) * 1000;  // fours alike
    // From i = 2 every fifth game has CAROL on both sides, and from i = 3 every fifth pairs alice
    // with Alice, so a player filter also meets games that match twice.
    games.push_back(game_of(number, names[i % 5], names[(i * 3 + 1) % 5],
                            ended, results[i % 3], controls[(i / 3) % 3]));
  }
  return games;
}

TEST_P(ArchiveStore, PagesGoNewestFirstAndMatchTheirFilters) {
  std::vector<archived_game> games = crowd();
  put_all(games);
  long long t0 = 1700000000000LL;
  struct {
    const char* player;
    const char* result;
    const char* control;
    long long since, until;
  } cases[] = {
      {"", "", "", 0, 0},
      {"ALICE", "", "", 0, 0},
      {"bob", "0-1", "", 0, 0},
      {"carol", "", "1/4+0", 0, 0},
      {"", "*", "10+0", 0, 0},
      {"", "", "", t0 + 5000, t0 + 12000},
      {"computer", "1-0", "3+2", t0 + 3000, 0},
      {"Alice", "", "", 0, t0 + 7000},
      {"nobody", "", "", 0, 0},
  };
  for (auto& c : cases) {
    archive_filter f;
    f.player = c.player;
    f.result = c.result;
    f.control = c.control;
    f.since_ms = c.since;
    f.until_ms = c.until;
    std::vector<std::string> want = expected(games, f);
    // A limit of 1 puts a page break inside every group of games that end together; 100 is more
    // than all 90 games and gives a single page.
    for (int limit : {1, 3, 7, 100}) {
      SCOPED_TRACE(std::string("player ") + c.player + " result " + c.result +
                   " control " + c.control + " limit " +
                   std::to_string(limit));
      int pages = 0;
      // The pages are counted below by rounding up, with at least one for an empty listing. All 90
      // games at 7 a page take 13 pages; at 3 a page they take exactly 30, so a full last page
      // must not announce another.
      EXPECT_EQ(want, every_page(f, limit, &pages));
      // Full pages until the last (the bound is far).
      EXPECT_EQ(std::max<size_t>(1, (want.size() + limit - 1) / limit),
                static_cast<size_t>(pages));
    }
  }
  // A page started at a place goes on strictly after it.
  archive_filter f;
  // Game 41 ends together with 40, 42 and 43, so this place lies inside a tie. With numbers
  // compared as text, 43 and 41 come first, and 1042 and 1040 must still follow.
  f.before_ms = games[41].ended_ms;
  f.before_number = games[41].number;
  std::vector<std::string> all = expected(games, archive_filter());
  auto at = std::find(all.begin(), all.end(), games[41].number);
  EXPECT_EQ(std::vector<std::string>(at + 1, all.end()), every_page(f, 9));
}

TEST_P(ArchiveStore, APageLooksAtABoundedNumberOfRows) {
  // A heavy player with a rare control: three games among 5000 ordinary
  // ones, at the 100th, the 2500th and the 4900th newest.
  std::vector<archived_game> games;
  for (int i = 0; i < 5000; i++) {
    // The nth newest game therefore has the number 105000 - n, which makes the rare ones 104900,
    // 102500 and 100100.
    int newest = 5000 - i;  // 1 the newest
    bool rare = newest == 100 || newest == 2500 || newest == 4900;
    games.push_back(game_of(std::to_string(100000 + i), "Heavy",
                            "opponent" + std::to_string(i % 37),
                            1600000000000LL + i * 10, "1-0",
                            rare ? "rare" : "3+2"));
  }
  put_all(games);
  archive_filter f;
  f.player = "heavy";
  f.control = "rare";
  std::string why;
  archive_page p;
  ASSERT_TRUE(store_->list(f, 10, p, why)) << why;
  // The first page stops at the bound with the one it found.
  ASSERT_EQ(1u, p.games.size());
  EXPECT_EQ("104900", p.games[0].number);
  ASSERT_TRUE(p.more);
  // The place to go on from is the last row looked at, not the last game found. Going on from
  // 104900 would read 1900 rows a second time.
  EXPECT_EQ("103000", p.next_number);  // the 2000th newest
  EXPECT_EQ(games[3000].ended_ms, p.next_ms);
  int pages = 0;
  EXPECT_EQ((std::vector<std::string>{"104900", "102500", "100100"}),
            every_page(f, 10, &pages));
  // The pages cover the newest 2000 rows, the next 2000 and the last 1000, and each holds one rare
  // game.
  EXPECT_EQ(3, pages);
  // Without a rare filter the pages are full and the bound is not seen.
  f.control.clear();
  EXPECT_EQ(expected(games, f), every_page(f, 500, &pages));
  EXPECT_EQ(10, pages);
}

TEST_P(ArchiveStore, ExportGoesThroughEveryGameInBatches) {
  std::vector<archived_game> games = crowd();
  put_all(games);
  // The first round exports everything; the second narrows by player, in another case than the
  // stored bob, and by result.
  for (const char* player : {"", "Bob"}) {
    archive_filter f;
    f.player = player;
    f.result = player[0] ? "1-0" : "";
    std::vector<std::string> seen;
    std::map<std::string, archived_game> by_number;
    for (auto& g : games) by_number[g.number] = g;
    for (int batch = 0; batch < 100; batch++) {
      int given = 0;
      std::string why;
      ASSERT_TRUE(store_->export_batch(
          f, 7,
          [&](const archived_game& g) {
            given++;
            seen.push_back(g.number);
            const archived_game& want = by_number[g.number];
            EXPECT_EQ(want.pgn, g.pgn);
            // Export gives the pgn but not the journal, whereas find gives both and list neither.
            EXPECT_EQ("", g.journal);
            EXPECT_EQ(want.white, g.white);
            // The callback moves the place in f with each game, so the next batch begins after the
            // last one given. f thus changes while export_batch is still running.
            f.before_ms = g.ended_ms;
            f.before_number = g.number;
          },
          why))
          << why;
      // A short batch is the sign of the end. When the number of games is a multiple of 7, one
      // more batch, an empty one, is needed to see it.
      if (given < 7) break;
    }
    archive_filter plain;
    plain.player = f.player;
    plain.result = f.result;
    EXPECT_EQ(expected(games, plain), seen) << "player " << player;
  }
}

TEST_P(ArchiveStore, MigratesOnceAndRefusesANewerSchema) {
  EXPECT_EQ(archive_schema_latest(), store_->schema_version());
  put_all({game_of("5", "a", "b", 1000)});
  // Closed first, so that the stores below open a database that already has its schema and a game.
  store_.reset();
  // Opened again (and by a second store at once): the same version, the
  // same games, no step applied twice.
  auto again = opened(where_);
  auto beside = opened(where_);
  EXPECT_EQ(archive_schema_latest(), again->schema_version());
  EXPECT_EQ(archive_schema_latest(), beside->schema_version());
  archived_game back;
  std::string why;
  EXPECT_EQ(1, beside->find("5", back, why)) << why;
  long long n = 0;
  ASSERT_TRUE(again->count(n, why));
  EXPECT_EQ(1, n);

  // Imitates a database that a later program has migrated: 999 lies above the latest version known
  // here.
  raw("INSERT INTO archive_migrations (version, applied_ms) VALUES (999, 0)");
  auto newer = make_archive_store(where_);
  EXPECT_FALSE(newer->open(why));
  EXPECT_NE(std::string::npos, why.find("newer")) << why;
  EXPECT_FALSE(newer->connected());
  // Game 5 is in the database, so -1 shows that the refused store did not look, where 0 would deny
  // that the game exists.
  EXPECT_EQ(-1, newer->find("5", back, why));
}

TEST_P(ArchiveStore, AnUnreachableDatabaseSaysWhy) {
  std::vector<std::string> places;
  if (postgres()) {
    testing_support::reserved_port nobody;
    // The server answers here but has no database of this name; the next place names a port
    // instead.
    places.push_back(shared_postgres().url("missing_database"));
    places.push_back("postgresql://antichess@127.0.0.1:" +
                     std::to_string(nobody.port()) + "/archive");
  } else {
    places.push_back(folder_ + "/no/such/folder/archive.sqlite");
    // Under a regular file: no folder there, even for root.
    std::ofstream(folder_ + "/plain") << "x";
    places.push_back(folder_ + "/plain/archive.sqlite");
    // Mode 0500 takes away the owner's right to write, but root is not bound by it and would open
    // the file, so the case is skipped for root.
    if (::geteuid() != 0) {
      std::string locked = folder_ + "/locked";
      ::mkdir(locked.c_str(), 0500);
      places.push_back(locked + "/archive.sqlite");
    }
  }
  for (const std::string& where : places) {
    SCOPED_TRACE(where);
    auto store = make_archive_store(where);
    std::string why;
    EXPECT_FALSE(store->open(why));
    EXPECT_NE("", why);
    EXPECT_FALSE(store->connected());
    // Every call then fails at once with the reason.
    std::string again;
    archived_game g;
    EXPECT_FALSE(store->put(game_of("1", "a", "b", 1), again));
    // The reason must be word for word the one that open gave.
    EXPECT_EQ(why, again);
    EXPECT_EQ(-1, store->find("1", g, again));
    archive_page page;
    EXPECT_FALSE(store->list(archive_filter(), 5, page, again));
    long long n;
    EXPECT_FALSE(store->count(n, again));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveStore,
                         ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           // The suffix of the test's name is the parameter itself. gtest allows
                           // only letters, digits and underscores there, which a new backend's
                           // name has to respect.
                           return i.param;
                         });

// The PostgreSQL server going away under an open store, and coming back.
TEST(ArchivePostgres, CarriesOnWhenTheServerComesBack) {
  auto& server = shared_postgres();
  std::string where = server.create_database(
      "restart_" + std::to_string(::getpid()));
  auto store = make_archive_store(where);
  std::string why;
  ASSERT_TRUE(store->open(why)) << why;
  ASSERT_TRUE(store->put(game_of("1", "a", "b", 1000), why)) << why;
  // This is the server the other tests share, so the start below must follow before they can use
  // it again.
  server.stop();
  EXPECT_FALSE(store->put(game_of("2", "a", "b", 2000), why));
  EXPECT_NE("", why);
  archived_game g;
  // Not being able to ask is -1; a 0 would wrongly say that game 1 is not there.
  EXPECT_EQ(-1, store->find("1", g, why));
  EXPECT_FALSE(store->connected());
  server.start();
  // The next call connects again by itself.
  EXPECT_EQ(1, store->find("1", g, why)) << why;
  EXPECT_TRUE(store->connected());
  // The put that failed is repeated by the caller, and the count of 2 then shows games 1 and 2
  // kept once each.
  ASSERT_TRUE(store->put(game_of("2", "a", "b", 2000), why)) << why;
  long long n = 0;
  ASSERT_TRUE(store->count(n, why)) << why;
  EXPECT_EQ(2, n);
}

}  // namespace

// Times the archive's store on an archive filled by archive_fill: finding a
// game by number, pages of the list (everyone's, a heavy player's, a light
// one's, with a filter that matches few), an export, and a put with its
// commit. Prints the median and the 99th percentile of each.
//
// Usage: archive_store_bench WHERE [--samples N] [--export N] [--first N]
//   --samples  timings of each kind (default 2000)
//   --export   games to export (default 200000)
//   --first    the number archive_fill began at (default 1000000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "archive_rows.h"
#include "archive_store.h"

namespace {

using clock_type = std::chrono::steady_clock;

double micros_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::micro>(clock_type::now() - start)
      .count();
}

void fail(const std::string& why) {
  std::cerr << "archive_store_bench: " << why << "\n";
  std::exit(1);
}

// Runs one() samples times (after a few to warm up) and prints the median
// and the 99th percentile.
void time_it(const char* what, int samples, const std::function<void()>& one) {
  for (int i = 0; i < std::min(50, samples); i++) one();
  std::vector<double> us;
  for (int i = 0; i < samples; i++) {
    auto start = clock_type::now();
    one();
    us.push_back(micros_since(start));
  }
  std::sort(us.begin(), us.end());
  std::printf("%-44s p50 %8.0f us   p99 %8.0f us\n", what,
              us[us.size() / 2], us[us.size() * 99 / 100]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: archive_store_bench WHERE [--samples N] "
                 "[--export N]\n";
    return 2;
  }
  std::string where = argv[1];
  int samples = 2000;
  long long exported = 200000;
  unsigned long long first = 1000000000ULL;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--samples") samples = std::atoi(argv[i + 1]);
    else if (option == "--export") exported = std::atoll(argv[i + 1]);
    else if (option == "--first")
      first = std::strtoull(argv[i + 1], nullptr, 10);
  }
  auto store = make_archive_store(where);
  std::string why;
  if (!store->open(why)) fail(why);
  long long games = 0;
  if (!store->count(games, why)) fail(why);
  archive_page newest;
  if (!store->list(archive_filter(), 1, newest, why) || newest.games.empty())
    fail("the archive is empty: " + why);
  long long newest_ms = newest.games[0].ended_ms;
  const long long year = 365LL * 24 * 3600 * 1000;
  std::printf("%lld games, %lld MiB (%lld bytes a game)\n", games,
              archive_database_bytes(where) / (1 << 20),
              archive_database_bytes(where) / std::max(1LL, games));

  std::mt19937_64 random(7);
  auto uniform = [&](long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(random);
  };

  // archive_fill numbers its games one after another from first (the
  // puts below add a few more elsewhere).
  long long missed = 0;
  time_it("find by number (whole record)", samples, [&] {
    std::string number = std::to_string(
        first + static_cast<unsigned long long>(uniform(0, games - 1)));
    archived_game g;
    int found = store->find(number, g, why);
    if (found < 0) fail(why);
    missed += found == 0;
  });
  if (missed) std::printf("  (%lld numbers not found)\n", missed);

  // A page of 50 with filter f, from the newest or from a random place.
  auto page = [&](archive_filter f, bool deep) {
    if (deep) {
      f.before_ms = newest_ms - uniform(0, year);
      f.before_number = "";
    }
    archive_page p;
    if (!store->list(f, 50, p, why)) fail(why);
  };
  struct {
    const char* what;
    const char* player;
    const char* result;
    const char* control;
  } pages[] = {
      {"page: everyone", "", "", ""},
      {"page: everyone, result * and 15+10", "", "*", "15+10"},
      {"page: the computer", "computer", "", ""},
      {"page: the computer, 0-1 and 1/4+0", "computer", "0-1", "1/4+0"},
      {"page: the computer, * and 15+10", "computer", "*", "15+10"},
      {"page: a heavy player (Marathon)", "marathon", "", ""},
      {"page: a heavy player, * and 2/1+0", "Marathon", "*", "2/1+0"},
  };
  for (auto& p : pages)
    for (bool deep : {false, true}) {
      archive_filter f;
      f.player = p.player;
      f.result = p.result;
      f.control = p.control;
      std::string what = std::string(p.what) + (deep ? " (deep)" : "");
      time_it(what.c_str(), samples / 4, [&] { page(f, deep); });
    }
  time_it("page: a player of the pool", samples, [&] {
    archive_filter f;
    f.player = archive_rows::player_name(
        static_cast<int>(uniform(0, archive_rows::pool - 1)));
    archive_page p;
    if (!store->list(f, 50, p, why)) fail(why);
  });

  {
    archive_filter f;
    long long given = 0, bytes = 0;
    auto start = clock_type::now();
    while (given < exported) {
      long long batch = 0;
      if (!store->export_batch(
              f, 1000,
              [&](const archived_game& g) {
                batch++;
                bytes += static_cast<long long>(g.pgn.size());
                f.before_ms = g.ended_ms;
                f.before_number = g.number;
              },
              why))
        fail(why);
      given += batch;
      if (batch < 1000) break;
    }
    double s = micros_since(start) / 1e6;
    std::printf("export: %lld games in %.2f s: %.0f games/s, %.1f MB/s of PGN\n",
                given, s, given / s, bytes / s / 1e6);
  }

  {
    // New games below the filled ones' numbers, each in its own commit.
    std::random_device fresh;
    archive_rows more(first / 2 + fresh() % 1000000000ULL, samples, newest_ms,
                      fresh());
    long long n = 0;
    time_it("put (one game, committed)", samples / 4, [&] {
      archived_game g = more.row(n++);
      if (!store->put(g, why)) fail(why);
    });
  }
  return 0;
}

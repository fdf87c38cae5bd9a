// Fills an archive with synthetic games (bench/archive_rows.h) for the
// archive's benchmarks, in large transactions.
//
// Usage: archive_fill WHERE [--games N] [--batch N] [--first NUMBER]
//                     [--template FILE] [--seed S]
//   WHERE       an SQLite file's path, or postgresql://...
//   --games     games to add (default 1000000)
//   --batch     games a transaction (default 2000)
//   --first     the first game's number (default 1000000000)
//   --template  a journal, a line "-- pgn --", then a PGN: every game gets
//               these texts under its own number (default: filler texts
//               of the same shapes and sizes)
// Prints the rate as it goes, then the time taken and the database's size.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "archive_rows.h"
#include "archive_store.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: archive_fill WHERE [--games N] [--batch N] "
                 "[--first NUMBER] [--template FILE] [--seed S]\n";
    return 2;
  }
  std::string where = argv[1];
  long long games = 1000000;
  int batch = 2000;
  unsigned long long first = 1000000000ULL;
  unsigned seed = 1;
  std::string template_path;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--games") games = std::atoll(value);
    else if (option == "--batch") batch = std::atoi(value);
    else if (option == "--first") first = std::strtoull(value, nullptr, 10);
    else if (option == "--template") template_path = value;
    else if (option == "--seed") seed = static_cast<unsigned>(std::atoi(value));
    else {
      std::cerr << "archive_fill: unknown option " << option << "\n";
      return 2;
    }
  }
  auto store = make_archive_store(where);
  std::string why;
  if (!store->open(why)) {
    std::cerr << "archive_fill: " << why << "\n";
    return 1;
  }
  long long now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  archive_rows rows(first, games, now_ms, seed);
  if (!template_path.empty()) rows.use_template(template_path);
  auto start = std::chrono::steady_clock::now();
  auto last_report = start;
  long long text_bytes = 0;
  std::vector<archived_game> chunk;
  for (long long n = 0; n < games;) {
    chunk.clear();
    for (int i = 0; i < batch && n < games; i++, n++) {
      chunk.push_back(rows.row(n));
      text_bytes += static_cast<long long>(chunk.back().journal.size() +
                                           chunk.back().pgn.size());
    }
    if (!store->put_batch(chunk, why)) {
      std::cerr << "archive_fill: " << why << "\n";
      return 1;
    }
    if (seconds_since(last_report) >= 10 || n == games) {
      last_report = std::chrono::steady_clock::now();
      double s = seconds_since(start);
      std::cout << n << " games in " << static_cast<long long>(s) << " s ("
                << static_cast<long long>(n / s) << " games/s)" << std::endl;
    }
  }
  double took = seconds_since(start);
  long long bytes = archive_database_bytes(where);
  std::cout << "filled " << games << " games in " << took << " s ("
            << static_cast<long long>(games / took) << " games/s); texts "
            << text_bytes / std::max(1LL, games) << " bytes a game; database "
            << bytes / (1 << 20) << " MiB, "
            << bytes / std::max(1LL, games) << " bytes a game" << std::endl;
  return 0;
}

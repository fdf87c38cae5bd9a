// Synthetic archived games for the archive's benchmarks: a year of games
// among a pool of 50,000 players, a few of them (the computer above all)
// in very many games, results, controls and lengths spread as a busy site
// would see them, and texts of a real game's size. The texts are a
// template's (a real archived game's journal and PGN, cloned under each
// new number) when one is given, else filler in the journal's and PGN's
// own shapes.
#ifndef ANTICHESS_BENCH_ARCHIVE_ROWS_H
#define ANTICHESS_BENCH_ARCHIVE_ROWS_H

#include <libpq-fe.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "archived_game.h"

class archive_rows {
 public:
  static constexpr int pool = 50000;
  // The heavy players besides the computer, each in about 1% of games.
  static constexpr const char* heavy[] = {"Marathon", "nightowl", "Blitzer"};
  static constexpr const char* computer = "Computer";

  // Games numbered first, first + 1, ..., ending over the year before
  // last_ms, oldest first.
  archive_rows(std::uint64_t first, long long count, long long last_ms,
               unsigned seed = 1)
      : first_(first), count_(count), last_ms_(last_ms), random_(seed) {}

  // Reads a template: a journal, a line "-- pgn --", then the PGN. The
  // journal's create record names the game's number, which each row
  // replaces with its own (in the PGN too).
  void use_template(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the template " + path);
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    size_t cut = text.find("\n-- pgn --\n");
    if (cut == std::string::npos)
      throw std::runtime_error(path + " has no \"-- pgn --\" line");
    journal_ = text.substr(0, cut + 1);
    pgn_ = text.substr(cut + 11);
    // "create WALL CLOCK0 CLOCK1 NUMBER ...": the fifth word.
    size_t at = journal_.find("\ncreate ");
    if (at == std::string::npos)
      throw std::runtime_error(path + "'s journal has no create record");
    std::istringstream words(journal_.substr(at + 1));
    std::string word;
    for (int i = 0; i < 5; i++) words >> word;
    template_number_ = word;
  }

  // The player named by index i of the pool.
  static std::string player_name(int i) {
    static const char* starts[] = {"al", "be", "ca", "do", "el", "fi", "gu",
                                   "ha", "iv", "jo", "ka", "lu", "mo", "ni",
                                   "os", "pe", "ra", "si", "to", "vi"};
    static const char* ends[] = {"ndra", "rik", "sto", "mir", "lene",
                                 "ton",  "ssa", "vek", "rin", "zo"};
    std::string name = starts[i % 20];
    name += ends[(i / 20) % 10];
    if (i % 3 == 0) name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name + std::to_string(i / 200);
  }

  // The n-th game (0 the oldest).
  archived_game row(long long n) {
    archived_game g;
    g.number = std::to_string(first_ + static_cast<std::uint64_t>(n));
    const long long year = 365LL * 24 * 3600 * 1000;
    long long spacing = count_ > 0 ? year / count_ : 1;
    g.ended_ms = last_ms_ - year + n * spacing + uniform(0, spacing);
    g.plies = static_cast<int>(uniform(20, 120));
    g.started_ms = g.ended_ms - g.plies * uniform(800, 6000);
    double side = unit();
    if (side < 0.30) {
      // Against the computer, either side.
      bool computer_white = unit() < 0.5;
      g.white = computer_white ? computer : someone();
      g.black = computer_white ? someone() : computer;
      g.white_computer = computer_white;
      g.black_computer = !computer_white;
      g.level = static_cast<int>(uniform(1, 8));
    } else {
      g.white = someone();
      g.black = someone();
    }
    double r = unit();
    g.result = r < 0.46 ? "1-0" : r < 0.92 ? "0-1" : "*";
    double why = unit();
    g.reason = g.result == "*" ? (why < 0.7 ? "aborted" : "abandoned")
               : why < 0.6     ? "no moves"
               : why < 0.85    ? "time"
                               : "resignation";
    static const char* controls[] = {"3+2", "3+2", "5+0", "5+0", "1+0",
                                     "10+5", "1/4+0", "1/4+0", "2/1+0",
                                     "15+10"};
    g.control = controls[uniform(0, 9)];
    g.origin = g.control.find('/') != std::string::npos ? "classic"
               : unit() < 0.1                           ? "rematch"
                                                        : "lobby";
    g.white_ms = g.black_ms = 180000;
    g.increment_ms = 2000;
    g.start_board = "standard.board";
    if (!journal_.empty()) {
      g.journal = cloned(journal_, g.number);
      g.pgn = cloned(pgn_, g.number);
    } else {
      g.journal = filler_journal(g);
      g.pgn = filler_pgn(g);
    }
    return g;
  }

  // A player of the pool, most games going to few of them.
  std::string someone() {
    double u = unit();
    if (u < 0.03) return heavy[uniform(0, 2)];
    double v = unit();
    return player_name(static_cast<int>(pool * v * v * v));
  }

 private:
  long long uniform(long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(random_);
  }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }

  std::string cloned(const std::string& text, const std::string& number) {
    if (template_number_.empty()) return text;
    std::string out;
    size_t from = 0, at;
    // Only the number standing alone, not digits inside a time or a clock.
    auto digit = [&text](size_t i) {
      return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    size_t look = 0;
    while ((at = text.find(template_number_, look)) != std::string::npos) {
      size_t end = at + template_number_.size();
      look = at + 1;
      if ((at > 0 && digit(at - 1)) || digit(end)) continue;
      out.append(text, from, at - from);
      out += number;
      from = look = end;
    }
    out.append(text, from, std::string::npos);
    return out;
  }

  std::string square() {
    std::string s;
    s += static_cast<char>('a' + uniform(0, 7));
    s += static_cast<char>('1' + uniform(0, 7));
    return s;
  }

  // A journal in its own format: the create record, the keys, then a move
  // (and for the computer its think record) a ply with both clocks.
  std::string filler_journal(const archived_game& g) {
    std::string j = "antichess-journal 1\n";
    long long t = g.started_ms;
    long long clocks[2] = {g.white_ms * 1000, g.black_ms * 1000};
    auto head = [&](const char* word) {
      j += word;
      j += ' ' + std::to_string(t) + ' ' + std::to_string(clocks[0]) + ' ' +
           std::to_string(clocks[1]);
    };
    head("create");
    j += ' ' + g.number + " w " + g.start_board + ' ' +
         (g.white_computer ? "computer " : "human ") + g.white + " 1 " +
         (g.black_computer ? "computer " : "human ") + g.black + " 1 1\n";
    head("live");
    j += ' ' + std::to_string(g.increment_ms) + '\n';
    head("versions");
    j += ' ' + std::to_string(t + 100000) + '\n';
    for (int seat = 0; seat < 2; seat++) {
      head("key");
      j += ' ' + std::to_string(seat) + ' ';
      for (int i = 0; i < 64; i++) j += "0123456789abcdef"[uniform(0, 15)];
      j += '\n';
    }
    for (int ply = 0; ply < g.plies; ply++) {
      int seat = ply % 2;
      bool machine = seat == 0 ? g.white_computer : g.black_computer;
      if (machine) {
        head("think");
        j += ' ' + std::to_string(seat) + '\n';
      }
      long long spent = uniform(200, 6000);
      t += spent;
      clocks[seat] -= spent * 1000 - g.increment_ms * 1000;
      head("move");
      j += ' ' + std::to_string(seat) + ' ' + square() + '-' + square() + '\n';
    }
    head(g.result == "*" ? "abort" : "forfeit");
    j += g.result == "0-1" ? " 0\n" : " 1\n";
    return j;
  }

  std::string filler_pgn(const archived_game& g) {
    std::string p = "[Event \"Antichess game " + g.number + "\"]\n";
    p += "[Site \"antichess\"]\n[Date \"2026.01.01\"]\n[Round \"-\"]\n";
    p += "[White \"" + g.white + "\"]\n[Black \"" + g.black + "\"]\n";
    p += "[Result \"" + g.result + "\"]\n[Variant \"Antichess\"]\n";
    p += "[TimeControl \"" + g.control + "\"]\n";
    p += "[Termination \"" + g.reason + "\"]\n\n";
    for (int ply = 0; ply < g.plies; ply++) {
      if (ply % 2 == 0) p += std::to_string(ply / 2 + 1) + ". ";
      static const char* pieces[] = {"", "", "", "N", "B", "R", "Q", "K"};
      p += pieces[uniform(0, 7)];
      if (unit() < 0.4) p += "x";
      p += square() + ' ';
    }
    p += g.result + "\n";
    return p;
  }

  std::uint64_t first_;
  long long count_;
  long long last_ms_;
  std::mt19937_64 random_;
  std::string journal_, pgn_, template_number_;
};

// The bytes an archive takes: the SQLite file and its log, or the
// PostgreSQL database.
inline long long archive_database_bytes(const std::string& where) {
  if (where.rfind("postgres", 0) != 0) {
    long long bytes = 0;
    for (const char* end : {"", "-wal"}) {
      struct stat s;
      if (::stat((where + end).c_str(), &s) == 0) bytes += s.st_size;
    }
    return bytes;
  }
  PGconn* c = PQconnectdb(where.c_str());
  long long bytes = -1;
  PGresult* r = PQexec(c, "SELECT pg_database_size(current_database())");
  if (PQresultStatus(r) == PGRES_TUPLES_OK)
    bytes = std::atoll(PQgetvalue(r, 0, 0));
  PQclear(r);
  PQfinish(c);
  return bytes;
}

#endif

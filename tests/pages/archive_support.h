// What the archive's page tests share: records made from real games played
// through the site with their journals on (the write path is not theirs:
// the records are put straight into an SQLite store), records made up for
// the list, and a URL's value encoding.
#ifndef ANTICHESS_TESTS_ARCHIVE_SUPPORT_H
#define ANTICHESS_TESTS_ARCHIVE_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive_store.h"
#include "archived_game.h"
#include "game.h"
#include "game_export.h"
#include "page_parts.h"
#include "player.h"
#include "scratch_folder.h"

namespace pages_test {

// The record of finished game g numbered number, with its journal's text,
// ended at ended_ms.
inline archived_game record_of(game& g, const std::string& number,
                               const std::string& journal,
                               long long ended_ms) {
  archived_game r;
  r.number = number;
  r.white = std_of(g.get_player(0)->get_name());
  r.black = std_of(g.get_player(1)->get_name());
  r.result = g.winner() == 0 ? "1-0" : g.winner() == 1 ? "0-1" : "*";
  switch (g.end_reason()) {
    case game::ending::no_moves:
      r.reason = "no moves";
      break;
    case game::ending::time:
      r.reason = "time";
      break;
    case game::ending::resignation:
      r.reason = "resignation";
      break;
    case game::ending::aborted:
      r.reason = "aborted";
      break;
    default:
      r.reason = "abandoned";
  }
  r.origin = g.is_live() ? "lobby" : "classic";
  r.white_ms = g.get_player(0)->starting_time();
  r.black_ms = g.get_player(1)->starting_time();
  r.increment_ms = g.increment_ms();
  r.control = time_control_text(g);
  r.started_ms = g.started_at();
  r.ended_ms = ended_ms;
  r.plies = g.number_moves();
  r.start_board = std_of(g.starting_board());
  r.pgn = portable_notation(g);
  r.journal = journal;
  return r;
}

// A made-up record for the list: no journal (the list never rebuilds).
inline archived_game listed_record(const std::string& number,
                                   const std::string& white,
                                   const std::string& black,
                                   const std::string& result,
                                   const std::string& control,
                                   long long ended_ms,
                                   const std::string& pgn = "") {
  archived_game r;
  r.number = number;
  r.white = white;
  r.black = black;
  r.result = result;
  r.reason = result == "*" ? "aborted" : "resignation";
  r.origin = "lobby";
  r.white_ms = r.black_ms = 300000;
  r.control = control;
  r.started_ms = ended_ms - 60000;
  r.ended_ms = ended_ms;
  r.plies = static_cast<int>(number.size());
  r.pgn = pgn.empty() ? "[Event \"game " + number + "\"]\n\n1. e3 " + result +
                            "\n"
                      : pgn;
  return r;
}

// An SQLite store at path, open, for putting records straight in.
inline std::unique_ptr<archive_store> open_store(const std::string& path) {
  std::unique_ptr<archive_store> s = make_archive_store(path);
  std::string why;
  EXPECT_TRUE(s->open(why)) << why;
  return s;
}

inline void put(archive_store& s, const archived_game& g) {
  std::string why;
  EXPECT_TRUE(s.put(g, why)) << why;
}

// A value percent-encoded for a query.
inline std::string query_value(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace pages_test

#endif

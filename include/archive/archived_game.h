// A finished game as the archive keeps it: plain values (no collector
// memory), so that a record can cross to the database threads and back.
#ifndef ANTICHESS_ARCHIVED_GAME_H
#define ANTICHESS_ARCHIVED_GAME_H

#include <string>
#include <vector>

struct archived_game {
  std::string number;  // the game's number on the site (decimal)
  // The seats' names as the game showed them, and whether the computer
  // played there.
  std::string white, black;
  bool white_computer = false, black_computer = false;
  int level = 1;  // the computer's level (1 when no computer played)
  // "1-0", "0-1", or "*" when nobody won (aborted, or let go undecided).
  std::string result;
  // Why it ended: "no moves" (the winner ran out of moves), "time",
  // "resignation", "aborted", or "abandoned" (let go undecided).
  std::string reason;
  // How it was made: "classic", "lobby", "referee" or "rematch".
  std::string origin;
  // The starting clocks and the increment, in milliseconds, and the time
  // control as the lobby writes it ("3+2", or the classic "1/4+0" form).
  long long white_ms = 0, black_ms = 0, increment_ms = 0;
  std::string control;
  // Wall-clock milliseconds since 1970 of the start and of the end (the
  // result, or the game being let go when it has none).
  long long started_ms = 0, ended_ms = 0;
  int plies = 0;  // moves made, both sides counted
  std::string start_board;  // the board file it started from
  std::string pgn;          // the game in portable game notation
  // The game's journal, seat keys left out: replayed, it rebuilds the game
  // exactly as it was when it was archived.
  std::string journal;
};

// The key a player's name is looked up by: the name with A-Z folded to
// a-z (other characters are kept as they are). The archive keys its rows
// of players by it and folds the names looked for with it, so any case of
// a name finds the same games.
std::string archive_name_key(const std::string& name);

// A page of the list: which games, and from where.
struct archive_filter {
  std::string player;   // a player's name, any case (empty: anyone)
  std::string result;   // "1-0", "0-1", "*" (empty: any)
  std::string control;  // as archived_game::control (empty: any)
  long long since_ms = 0;  // ended at or after (0: no bound)
  long long until_ms = 0;  // ended before (0: no bound)
  // Keyset: only games before this place in newest-first order (ended_ms
  // descending, then number descending, numbers compared as text, byte by
  // byte, in both databases); before_ms 0: from the newest.
  long long before_ms = 0;
  std::string before_number;
};

// What a page read: its games (newest first), and whether more may follow
// (then next_ms and next_number are the place to go on from). A filter
// that matches few of many games stops after a bounded number of rows
// looked at (archive_page_rows), with more set: the next page goes on from
// there, and may hold no game.
constexpr int archive_page_rows = 2000;
struct archive_page {
  std::vector<archived_game> games;  // journal and pgn left empty
  bool more = false;
  long long next_ms = 0;
  std::string next_number;
};

#endif

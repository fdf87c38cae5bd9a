// The archive's record of a game, from the game and its journal.
#include "game_record.h"

#include "event_loop.h"
#include "game.h"
#include "game_notation.h"
#include "journal_reader.h"
#include "journal_replay.h"
#include "machine_player.h"
#include "player.h"

namespace {

const char* reason_of(const game& g) {
  switch (g.end_reason()) {
    case game::ending::no_moves:
      return "no moves";
    case game::ending::time:
      return "time";
    case game::ending::resignation:
      return "resignation";
    case game::ending::aborted:
      return "aborted";
    case game::ending::none:
      break;
  }
  return "abandoned";
}

const char* origin_of(const game& g) {
  if (g.is_refereed()) return "referee";
  if (g.rematch_of().length() > 0) return "rematch";
  if (g.is_live()) return "lobby";
  return "classic";
}

// When the game ended, by its journal: the record that ended it (a loss
// on time, a resignation, an abort, a result found), or the last move
// before it, which ran the loser out of moves; the creation record for a
// game decided before its first move. 0 when the journal says nothing.
long long end_of(const journal_reading* reading) {
  if (reading->records.length() == 0) return 0;
  long long end = 0;
  for (int i = 1; i < reading->records.length(); i++) {
    const journal_record* r = reading->records[i];
    const string& k = r->keyword;
    if (k == "timeout" || k == "forfeit" || k == "abort") {
      end = r->wall_ms;
      break;
    }
    if (k == "move") end = r->wall_ms;
    if (k == "decided") {
      if (end == 0) end = r->wall_ms;
      break;
    }
  }
  return end != 0 ? end : reading->records[0]->wall_ms;
}

}  // namespace

std::string journal_without_keys(const std::string& journal) {
  std::string out;
  out.reserve(journal.size());
  size_t at = 0;
  while (at < journal.size()) {
    size_t end = journal.find('\n', at);
    size_t next = end == std::string::npos ? journal.size() : end + 1;
    if (journal.compare(at, 4, "key ") != 0) out.append(journal, at, next - at);
    at = next;
  }
  return out;
}

archived_game make_archived_game(const std::string& number, const game& g,
                                 const std::string& journal,
                                 long long let_go_ms) {
  archived_game a;
  a.number = number;
  a.white = std_of(g.get_player(0)->get_name());
  a.black = std_of(g.get_player(1)->get_name());
  int seat = -1;
  machine_player* computer = g.computer(&seat);
  a.white_computer = computer && seat == 0;
  a.black_computer = computer && seat == 1;
  a.level = computer ? computer->get_level() : 1;
  a.result = g.winner() == 0 ? "1-0" : g.winner() == 1 ? "0-1" : "*";
  a.reason = reason_of(g);
  a.origin = origin_of(g);
  a.white_ms = g.get_player(0)->starting_time();
  a.black_ms = g.get_player(1)->starting_time();
  a.increment_ms = g.increment_ms();
  // Every game has its control, the classic ones too (whose screens show
  // none): the lobby's words for its clocks.
  a.control = time_control_words(static_cast<long>(a.white_ms),
                                 static_cast<long>(a.black_ms),
                                 static_cast<long>(a.increment_ms));
  a.started_ms = g.started_at();
  journal_reading* reading = read_journal(journal);
  if (g.finished()) {
    a.ended_ms = end_of(reading);
  } else {
    a.ended_ms = let_go_ms;
    if (a.ended_ms == 0 && reading->records.length() > 0)
      a.ended_ms = reading->records[reading->records.length() - 1]->wall_ms;
  }
  if (a.ended_ms == 0)
    a.ended_ms = let_go_ms != 0 ? let_go_ms : wall_clock_ms();
  a.plies = g.number_moves();
  a.start_board = std_of(g.starting_board());
  a.pgn = portable_notation(g);
  a.journal = journal_without_keys(journal);
  return a;
}

game* replay_for_record(const std::string& number, const std::string& text,
                        const std::string& site, std::string& kept,
                        std::string& why, const std::string& image_base) {
  journal_reading* reading = read_journal(text);
  if (reading->result == journal_reading::damaged) {
    why = std_of(reading->why);
    return nullptr;
  }
  unserved_lobby* where = new unserved_lobby();
  replay_home home{where, str_of(site + number + "/"), str_of(image_base)};
  long long listed_at = 0;
  int misfit = -1;
  game* g = replay_journal(number, reading, home, why, listed_at, misfit);
  if (!g && misfit > 0) {
    // The records before the one that does not fit make the game.
    reading->records.remove_many(reading->records.length() - misfit);
    reading->whole_bytes = reading->records[misfit - 1]->end;
    g = replay_journal(number, reading, home, why, listed_at, misfit);
  }
  if (!g) return nullptr;
  where->seal();
  kept = text.substr(0, static_cast<size_t>(reading->whole_bytes));
  return g;
}

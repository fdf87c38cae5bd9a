// A game in writing: the moves are replayed from the starting position,
// each written as the standard algebraic notation names it on the board
// it was made on.
#include "game_notation.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "antichess_board.h"
#include "chess_capture_move.h"
#include "game.h"
#include "move_notation.h"
#include "piece.h"
#include "player.h"

std::string clock_start_text(long ms) {
  if (ms < 0) ms = 0;
  long seconds = (ms + 500) / 1000;
  if (seconds > 0 && seconds % 60 == 0) return std::to_string(seconds / 60);
  if (seconds == 15) return "1/4";
  if (seconds == 30) return "1/2";
  if (seconds == 45) return "3/4";
  if (seconds < 60) return std::to_string(seconds) + " s";
  std::string minutes = std::to_string(seconds / 60);
  long rest = seconds % 60;
  // Quarters of a minute as decimals ("1.5", "2.25"), other seconds on a
  // clock's face ("2:10").
  if (rest % 15 == 0)
    return minutes + (rest == 30 ? ".5" : rest == 15 ? ".25" : ".75");
  char ss[8];
  std::snprintf(ss, sizeof ss, ":%02ld", rest);
  return minutes + ss;
}

std::string time_control_words(long white_ms, long black_ms,
                               long increment_ms) {
  std::string plus = "+" + std::to_string(std::max(0L, increment_ms) / 1000);
  std::string white = clock_start_text(white_ms) + plus;
  std::string black = clock_start_text(black_ms) + plus;
  if (white == black) return white;
  return "white " + white + ", black " + black;
}

std::string time_control_text(const game& g) {
  if (!g.is_live()) return "";
  return time_control_words(g.get_player(0)->starting_time(),
                            g.get_player(1)->starting_time(),
                            g.increment_ms());
}

namespace {

// A tag's value: in quotes, with backslashes and quotes escaped and line
// breaks dropped.
std::string tag_value(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* const usual_start =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1";

// The moves player p may make on b, which name a move unambiguously.
array<chess_capture_move*> allowed_on(const antichess_board& b, int p) {
  array<chess_capture_move*> allowed;
  move_generator* all = b.valid_moves(p);
  move* m;
  while (all->get(m))
    if (chess_capture_move* c = tag_cast<chess_capture_move>(*m))
      allowed.append(c);
  return allowed;
}

// The numbered moves of a game, each written once: moves are only ever
// appended, so the words grow with the game while the board they were
// read on is kept at the position after the last of them.
class notation_words : public gc_object {
 public:
  explicit notation_words(const game& g) {
    // The starting position: the side to move, the clocks, the board.
    std::istringstream in(std_of(g.starting_board()));
    char active = 'W';
    long ignored_w = 0, ignored_b = 0;
    in >> active >> ignored_w >> ignored_b;
    board = new antichess_board(in);
    board->set_player_to_move(active == 'B' ? 1 : 0);
    start = str_of(position_notation(*board));
  }
  // Writes the moves made since the last call.
  void extend(const game& g) {
    for (int i = words.length(); i < g.number_moves() && !stopped; i++) {
      move* m = nullptr;
      g.get_move(i, m);
      chess_capture_move* cm = tag_cast<chess_capture_move>(*m);
      if (!cm) {
        stopped = true;
        break;
      }
      int p = board->current_player();
      std::string word = move_notation(*board, *cm, allowed_on(*board, p));
      plain.append(str_of(word));
      if (p == 0)
        word = std::to_string(number) + ". " + word;
      else if (i == 0)
        word = std::to_string(number) + "... " + word;
      if (p == 1) number++;
      words.append(str_of(word));
      board->apply(*cm, p);
    }
  }

  antichess_board* board;
  string start;        // the starting position in the notation's form
  array<string> words;  // one a move, with its number where one goes
  array<string> plain;  // the same without the numbers
  int number = 1;
  bool stopped = false;  // a move the notation cannot write ends the words
  // The whole text at version `version`.
  long version = -1;
  string text;
};

std::string notation_text(const game& g, notation_words& w) {
  w.extend(g);
  std::string result = g.winner() == 0   ? "1-0"
                       : g.winner() == 1 ? "0-1"
                                         : "*";
  time_t started = static_cast<time_t>(g.started_at() / 1000);
  tm day;
  gmtime_r(&started, &day);
  char date[16];
  strftime(date, sizeof date, "%Y.%m.%d", &day);
  std::string start = std_of(w.start);

  std::ostringstream out;
  // A lobby game's event names its time control as the lobby writes it.
  std::string control = time_control_text(g);
  out << "[Event "
      << tag_value(control.empty() ? "Antichess game"
                                   : "Antichess game, " + control)
      << "]\n";
  out << "[Site " << tag_value(std_of(g.uri())) << "]\n";
  out << "[Date " << tag_value(date) << "]\n";
  out << "[Round " << tag_value("-") << "]\n";
  out << "[White " << tag_value(std_of(g.get_player(0)->get_name())) << "]\n";
  out << "[Black " << tag_value(std_of(g.get_player(1)->get_name())) << "]\n";
  out << "[Result " << tag_value(result) << "]\n";
  out << "[Variant " << tag_value("Antichess") << "]\n";
  if (start != usual_start) {
    out << "[SetUp " << tag_value("1") << "]\n";
    out << "[FEN " << tag_value(start) << "]\n";
  }
  out << "\n";

  // The moves, numbered, in lines of at most 79 characters.
  std::string line;
  auto put = [&](const std::string& word) {
    if (!line.empty() && line.size() + 1 + word.size() > 79) {
      out << line << "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  };
  for (int i = 0; i < w.words.length(); i++) put(std_of(w.words[i]));
  put(result);
  out << line << "\n";
  return out.str();
}

notation_words& kept_words(game& g) {
  if (!g.notation_texts()) g.keep_notation_texts(new notation_words(g));
  return *static_cast<notation_words*>(g.notation_texts());
}

}  // namespace

std::string portable_notation(const game& g) {
  notation_words* w = new notation_words(g);
  std::string text = notation_text(g, *w);
  delete w->board;
  return text;
}

const string& kept_portable_notation(game& g) {
  notation_words& w = kept_words(g);
  if (w.version != g.version()) {
    std::string text = notation_text(g, w);
    w.text = string(text.data(), static_cast<int>(text.size()));
    w.version = g.version();
  }
  return w.text;
}

const array<string>& algebraic_moves(game& g) {
  notation_words& w = kept_words(g);
  w.extend(g);
  return w.plain;
}

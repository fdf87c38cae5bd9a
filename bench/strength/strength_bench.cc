// Strength of the computer's levels: matches between levels, and between a
// level and the outside reference engine (bench/strength/reference_engine.cjs,
// installed by bench/strength/install_reference.sh), from a set of varied
// openings with both colours, at a fixed time per move.
//
//   strength_bench [--ms N] [--openings N] [--plies N] [--ref-depth N]
//                  [--ref-ms N] [--games] PAIRING...
//
// A pairing is A:B, each side a level (1 to 8), "ref" (the reference
// engine, limited to --ref-depth plies when given, else to --ref-ms, by
// default --ms, a move) or settings for the alpha-beta search to try out
// (d5t50n3r5: depth 5, half the time, noise 3, 5% random moves); "ladder"
// stands for 2:1 3:2 ... 8:7. Every opening
// is played twice, A with white and then with black. Every move, whoever
// chose it, is checked against the rules on a board of the benchmark's own
// before it is made; a game still going after --plies plies is unfinished.
// The table gives A's wins, losses and unfinished games per pairing and
// colour, and for the levels that search by alpha-beta the positions a
// second and the depth reached, by phase of the game.
#include <fcntl.h>
#include <gc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alpha_beta_search.h"
#include "antichess_board.h"
#include "event_loop.h"
#include "game.h"
#include "machine_player.h"
#include "move_notation.h"

namespace {

const char* start_rows =
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

struct options {
  long ms = 100;
  int openings = 20;
  int plies = 300;
  int ref_depth = 0;
  long ref_ms = 0;
  bool games = false;  // each opening's results too
};

antichess_board* board_from_rows(const char* rows) {
  std::istringstream in(rows);
  return new antichess_board(in);
}

// A move as the reference engine writes it: "e2e4", "e7e8q".
std::string engine_move_text(const chess_capture_move& m) {
  auto p = m.get_path();
  return p.from.name() + p.to.name() + (m.was_promotion() ? "q" : "");
}

// The board's legal moves, in the rules' order.
std::vector<chess_capture_move> legal_moves(antichess_board* b) {
  std::vector<chess_capture_move> out;
  move_generator* g = b->valid_moves(b->current_player());
  move* m;
  while (g->get(m)) out.push_back(*tag_cast<chess_capture_move>(*m));
  return out;
}

std::string position_key(const antichess_board& b) {
  std::string s;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) s += b.squaretoc(b.fetch(square_at(x, y)));
  return s + static_cast<char>('0' + b.current_player());
}

// A tiny fixed random sequence, so that every run plays the same openings.
struct lcg {
  unsigned long long s;
  unsigned next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(s >> 33);
  }
};

// The openings: n different positions four plies from the start, each
// reached by random legal moves, the game still undecided.
std::vector<std::vector<std::string>> make_openings(int n) {
  std::vector<std::vector<std::string>> out;
  std::set<std::string> seen;
  lcg r{20261215};
  while (static_cast<int>(out.size()) < n) {
    antichess_board* b = board_from_rows(start_rows);
    std::vector<std::string> line;
    for (int ply = 0; ply < 4; ply++) {
      auto moves = legal_moves(b);
      chess_capture_move m = moves[r.next() % moves.size()];
      line.push_back(engine_move_text(m));
      b->apply(m, b->current_player());
    }
    if (b->winner() != -1 || !seen.insert(position_key(*b)).second) continue;
    out.push_back(line);
  }
  return out;
}

// The outside engine, a child process speaking its text protocol, set to
// its variant in which captures are compulsory and running out of moves
// wins (its name there is "giveaway"). It is given each position whole,
// without castling rights or a square to take in passing, and may choose
// only among the moves our rules allow (searchmoves): so it never takes in
// passing nor promotes to anything but a queen, though its search looks
// at such moves further down.
class reference_engine {
 public:
  explicit reference_engine(const std::string& script) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[1]);
      close(from[0]);
      execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    in = fdopen(from[0], "r");
    out = fdopen(to[1], "w");
    send("uci");
    wait_for("uciok");
    send("setoption name UCI_Variant value giveaway");
    send("isready");
    wait_for("readyok");
  }
  ~reference_engine() {
    send("quit");
    fclose(out);
    fclose(in);
    waitpid(pid, nullptr, 0);
  }
  // The engine's move on b among `allowed`, searched to depth (when > 0)
  // or for ms milliseconds.
  std::string choose(const antichess_board& b,
                     const std::vector<chess_capture_move>& allowed, int depth,
                     long ms) {
    send("ucinewgame");
    send("position fen " + position_notation(b));
    std::string go = depth > 0 ? "go depth " + std::to_string(depth)
                               : "go movetime " + std::to_string(ms);
    go += " searchmoves";
    for (auto& m : allowed) go += " " + engine_move_text(m);
    send(go);
    std::string line = wait_for("bestmove");
    std::istringstream words(line);
    std::string word, best;
    words >> word >> best;
    return best;
  }

 private:
  void send(const std::string& s) {
    std::fputs((s + "\n").c_str(), out);
    std::fflush(out);
  }
  std::string wait_for(const std::string& head) {
    char buf[8192];
    while (std::fgets(buf, sizeof buf, in)) {
      std::string line(buf);
      if (line.compare(0, head.size(), head) == 0) return line;
    }
    std::cerr << "the reference engine stopped\n";
    std::exit(2);
  }
  int pid;
  FILE* in;
  FILE* out;
};

// Search figures of one level in one phase of the game.
struct phase_figures {
  long moves = 0, nodes = 0, ms = 0, depth = 0;
};
const char* phase_names[3] = {"opening", "middlegame", "endgame"};
// Opening while at least 28 pieces stand, endgame below 14.
int phase_of(const antichess_board& b) {
  int pieces = b.pieces_remaining(0) + b.pieces_remaining(1);
  return pieces >= 28 ? 0 : pieces >= 14 ? 1 : 2;
}

std::map<std::string, phase_figures[3]> figures;

// Each side's table and history, kept from one of its moves to the next
// within a game as a search worker keeps them: by the side's name and
// colour, cleared when the game changes.
std::map<std::pair<std::string, int>, std::unique_ptr<search_memory>>
    memories;
// The game being played, as the memories' owner.
std::uint64_t game_number = 0;

// A side of a match: a level, the reference engine (level 0), or the
// alpha-beta search with settings of its own (level -1), for trying out
// levels: written like d5t50n3r5 (depth 5, half the time, noise 3, 5% of
// moves at random; t, n and r may be left out).
struct side {
  explicit side(int l) : level(l) {}
  int level;
  search_level how{0, 100, 0, 0};
  std::string text;
  std::string name() const {
    return level == 0 ? "ref" : level < 0 ? text : "L" + std::to_string(level);
  }
};

// The move `who` chooses on b: a text such as e2e4.
std::string choose(const side& who, antichess_board* b,
                   const std::vector<chess_capture_move>& moves,
                   const options& o, reference_engine* ref) {
  auto& kept = memories[{who.name(), b->current_player()}];
  if (who.level != 0 && !kept)
    kept.reset(new search_memory(search_memory::worker_table_bytes));
  if (who.level == 0)
    return ref->choose(*b, moves, o.ref_depth, o.ref_ms ? o.ref_ms : o.ms);
  if (who.level < 0) {
    // Settings of its own: the search itself, with the whole --ms.
    static std::uint64_t seed = 1;
    kept->begin(game_number, alpha_beta_search::table_bytes(who.how));
    alpha_beta_search s(who.how, seed++, kept.get());
    listed_move best;
    if (!s.choose(b, o.ms, best)) return "none";
    if (moves.size() > 1) {
      const search_report& r = s.report();
      phase_figures& f = figures[who.name()][phase_of(*b)];
      f.moves++;
      f.nodes += r.nodes;
      f.ms += r.elapsed_ms;
      f.depth += r.depth;
    }
    return engine_move_text(best.as_move());
  }
  // Our computer chooses in a game of its own on a copy of the board, by
  // the same call the server's search worker makes, with its clock set so
  // that its time budget is o.ms.
  board* copy = b->clone();
  int p = b->current_player();
  long divisor = 1000000000L / b->suggest_time(1000000000L);
  machine_player* me = new machine_player(o.ms * divisor, false);
  machine_player* other = new machine_player(o.ms * divisor, false);
  if (p == 0)
    new game(copy, me, other, "http://bench/1/", "", true);
  else
    new game(copy, other, me, "http://bench/1/", "", true);
  me->set_level(who.level);
  me->set_search_memory(kept.get(), game_number);
  me->start_clock();
  int index = me->choose_move_index();
  me->stop_clock();
  // Forced moves (a single legal one) take no search and are left out.
  if (who.level > 1 && moves.size() > 1) {
    const search_report& r = machine_player::last_report;
    phase_figures& f = figures[who.name()][phase_of(*b)];
    f.moves++;
    f.nodes += r.nodes;
    f.ms += r.elapsed_ms;
    f.depth += r.depth;
  }
  if (index < 0 || index >= static_cast<int>(moves.size())) return "none";
  return engine_move_text(moves[index]);
}

// Plays one game; answers 0 or 1 for the winner, -1 for unfinished, and
// stops the run on a move the rules refuse.
int play(const side& white, const side& black,
         const std::vector<std::string>& opening, const options& o,
         reference_engine* ref) {
  antichess_board* b = board_from_rows(start_rows);
  game_number++;
  int plies = 0;
  for (;;) {
    if (plies > 0 && b->winner() != -1) return b->winner();
    if (plies >= o.plies) {
      std::printf("  unfinished after %d plies: %s\n", plies,
                  position_notation(*b).c_str());
      return -1;
    }
    int p = b->current_player();
    auto moves = legal_moves(b);
    std::string text = plies < static_cast<int>(opening.size())
                           ? opening[plies]
                           : choose(p == 0 ? white : black, b, moves, o, ref);
    const chess_capture_move* found = nullptr;
    for (auto& m : moves)
      if (engine_move_text(m) == text) found = &m;
    if (found == nullptr) {
      std::cerr << (p == 0 ? white : black).name() << " chose " << text
                << ", which the rules do not allow, in " << position_notation(*b) << "\n";
      std::exit(3);
    }
    chess_capture_move m = *found;
    if (b->is_legal_move(m, p) != 1 || b->apply(m, p) != move_made) {
      std::cerr << "the rules refused " << text << "\n";
      std::exit(3);
    }
    plies++;
    if ((plies & 15) == 0) GC_gcollect();
  }
}

struct tally {
  int win[2] = {0, 0}, loss[2] = {0, 0}, unfinished[2] = {0, 0};
};

void run_pairing(const side& a, const side& b, const options& o,
                 const std::vector<std::vector<std::string>>& openings,
                 reference_engine* ref) {
  tally t;
  // A's result from each opening, as white and as black: W, L or U.
  std::vector<std::string> results(openings.size(), "..");
  for (int colour = 0; colour < 2; colour++) {
    for (std::size_t i = 0; i < openings.size(); i++) {
      const side& white = colour == 0 ? a : b;
      const side& black = colour == 0 ? b : a;
      int w = play(white, black, openings[i], o, ref);
      char r = w == -1 ? 'U' : w == colour ? 'W' : 'L';
      results[i][colour] = r;
      if (w == -1)
        t.unfinished[colour]++;
      else if (w == colour)
        t.win[colour]++;
      else
        t.loss[colour]++;
    }
  }
  if (o.games) {
    for (std::size_t i = 0; i < openings.size(); i++) {
      std::printf("  %s as white, as black:", results[i].c_str());
      for (auto& m : openings[i]) std::printf(" %s", m.c_str());
      std::printf("\n");
    }
  }
  int wins = t.win[0] + t.win[1], losses = t.loss[0] + t.loss[1];
  int open = t.unfinished[0] + t.unfinished[1];
  std::printf(
      "%-4s vs %-4s  W %2d  L %2d  U %2d   (as white %d-%d-%d, as black "
      "%d-%d-%d)\n",
      a.name().c_str(), b.name().c_str(), wins, losses, open, t.win[0],
      t.loss[0], t.unfinished[0], t.win[1], t.loss[1], t.unfinished[1]);
  std::fflush(stdout);
}

// Settings such as d5t50n3r5; false when s is not written so.
bool parse_settings(const std::string& s, search_level& how) {
  if (s.empty() || s[0] != 'd') return false;
  how = search_level{0, 100, 0, 0};
  std::size_t i = 0;
  while (i < s.size()) {
    char letter = s[i++];
    std::size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == digits) return false;
    int v = std::atoi(s.substr(digits, i - digits).c_str());
    if (letter == 'd')
      how.max_depth = v;
    else if (letter == 't')
      how.time_percent = v;
    else if (letter == 'n')
      how.noise = v;
    else if (letter == 'r')
      how.random_percent = v;
    else
      return false;
  }
  return how.max_depth > 0 && how.time_percent > 0;
}

side parse_side(const std::string& s) {
  if (s == "ref") return side{0};
  side custom{-1};
  if (parse_settings(s, custom.how)) {
    custom.text = s;
    return custom;
  }
  int l = std::atoi(s.c_str());
  if (l < min_level || l > max_level) {
    std::cerr << "not a side: " << s << "\n";
    std::exit(1);
  }
  return side{l};
}

}  // namespace

int main(int argc, char** argv) {
  GC_INIT();
  options o;
  std::vector<std::pair<side, side>> pairings;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> long {
      if (i + 1 >= argc) std::exit(1);
      return std::atol(argv[++i]);
    };
    if (a == "--ms") {
      o.ms = value();
    } else if (a == "--openings") {
      o.openings = static_cast<int>(value());
    } else if (a == "--plies") {
      o.plies = static_cast<int>(value());
    } else if (a == "--ref-depth") {
      o.ref_depth = static_cast<int>(value());
    } else if (a == "--ref-ms") {
      o.ref_ms = value();
    } else if (a == "--games") {
      o.games = true;
    } else if (a == "ladder") {
      for (int l = 2; l <= max_level; l++)
        pairings.push_back({side{l}, side{l - 1}});
    } else {
      auto colon = a.find(':');
      if (colon == std::string::npos) {
        std::cerr << "usage: strength_bench [--ms N] [--openings N] "
                     "[--plies N] [--ref-depth N] [--ref-ms N] [--games] "
                     "A:B|ladder...\n";
        return 1;
      }
      pairings.push_back(
          {parse_side(a.substr(0, colon)), parse_side(a.substr(colon + 1))});
    }
  }
  if (pairings.empty()) pairings.push_back({side{max_level}, side{1}});

  std::string script = std::string(ANTICHESS_SOURCE_DIR) +
                       "/bench/strength/reference_engine.cjs";
  reference_engine* ref = nullptr;
  for (auto& pr : pairings)
    if ((pr.first.level == 0 || pr.second.level == 0) && ref == nullptr)
      ref = new reference_engine(script);

  auto openings = make_openings(o.openings);
  std::printf("%d openings x 2 colours, %ld ms a move, %d plies at most",
              o.openings, o.ms, o.plies);
  if (ref != nullptr) {
    if (o.ref_depth > 0)
      std::printf(", reference at depth %d", o.ref_depth);
    else
      std::printf(", reference at %ld ms a move", o.ref_ms ? o.ref_ms : o.ms);
  }
  std::printf("\n");
  for (auto& pr : pairings) run_pairing(pr.first, pr.second, o, openings, ref);

  std::printf(
      "\nalpha-beta search by phase: positions/s, mean depth, mean time\n");
  for (auto& [name, phases] : figures) {
    std::printf("%s", name.c_str());
    for (int ph = 0; ph < 3; ph++) {
      const phase_figures& f = phases[ph];
      if (f.moves == 0) continue;
      std::printf("  %s %ld/s depth %.1f %ld ms", phase_names[ph],
                  f.ms ? f.nodes * 1000 / f.ms : 0, double(f.depth) / f.moves,
                  f.ms / f.moves);
    }
    std::printf("\n");
  }
  delete ref;
  return 0;
}
